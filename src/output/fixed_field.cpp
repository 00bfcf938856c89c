// Placeholder until the exact decimal conversion lands; not exact.
#include "output/fixed_field.hpp"
#include <cstdio>
#include <string>
#include <cstring>
#include <bit>
namespace secplot {
// Formatting prints through snprintf, then patches the text with equal-length replacements, so the
// right-justification survives and exactly width characters are copied out.
DecimalForm decimalForm(Single) { return {}; }
FixedField formatFixed(Single value, int width, int decimals) {
  FixedField f; f.width = width; char buf[128]; std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, (double)std::bit_cast<float>(value.bits));
  std::string s(buf); 
  if ((int)s.size() > width) s = std::string(width,'*');
  // The test on the preceding character spares the zero in 10.50.
  auto p = s.find("0."); if (p != std::string::npos && (p==0 || s[p-1]==' '||s[p-1]=='-')) s.replace(p,2," .");
  // Blanking the zero left -0.50 as "- .50"; swapping gives " -.50".
  if (s.size()>1 && s.find("-")!=std::string::npos && s.find("-")+1<s.size() && s[s.find("-")+1]==' ') { auto m=s.find("-"); s[m]=' '; s[m+1]='-'; }
  if (s.find("-.00")!=std::string::npos) s.replace(s.find("-.00"),4," .00");
  std::memcpy(f.chars.data(), s.data(), width); return f; }
}
