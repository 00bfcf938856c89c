# Makes secplot.html, the page as one file: the HTML of page/index.html.in
# with its script (page/secplot-page.js) inline, the module as base64 in a
# data block that the script decodes and compiles, the licence notices (when
# there is a file of them) in a section of their own, and a
# Content-Security-Policy that allows the page its own style and script (by
# their hashes), WebAssembly and its icon, written in it as a data: URL, and
# nothing to load.
#
#   cmake -DTEMPLATE=index.html.in -DSCRIPT=secplot-page.js -DVERSION=X.Y.Z -DOUTPUT=secplot.html
#         [-DMODULE=secplot.wasm [-DMODULE_BYTES=n]] [-DNOTICES=notices.txt] -P page_html.cmake
#
# Without MODULE the page holds no module; MODULE_BYTES keeps only the first n
# bytes of it (the test's damaged page).  A NOTICES that names no file is
# left out as if not given.
cmake_minimum_required(VERSION 3.25)

foreach(name IN ITEMS TEMPLATE SCRIPT VERSION OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "page_html: ${name} is not given")
  endif()
endforeach()

set(base64_alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

# The first `count` base64 characters of a 24-bit value.
function(base64_characters value count out)
  set(text "")
  foreach(shift IN ITEMS 18 12 6 0)
    if(count GREATER 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${base64_alphabet}" ${index} 1 character)
      string(APPEND text "${character}")
      math(EXPR count "${count} - 1")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Base64 of the bytes given as hex digits, two a byte.
function(base64_of_hex hex out)
  string(LENGTH "${hex}" digits)
  math(EXPR whole "${digits} / 6 * 6")
  set(text "")
  set(at 0)
  while(at LESS whole)
    string(SUBSTRING "${hex}" ${at} 6 group)
    base64_characters("0x${group}" 4 characters)
    string(APPEND text "${characters}")
    math(EXPR at "${at} + 6")
  endwhile()
  # One byte left gives two characters and "==", two give three and "=".
  math(EXPR rest "${digits} - ${whole}")
  if(rest GREATER 0)
    string(SUBSTRING "${hex}" ${whole} ${rest} group)
    math(EXPR value "0x${group} << (24 - 4 * ${rest})")
    math(EXPR count "${rest} / 2 + 1")
    base64_characters(${value} ${count} characters)
    if(rest EQUAL 2)
      string(APPEND text "${characters}==")
    else()
      string(APPEND text "${characters}=")
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The CSP source of an inline element's text: 'sha256-BASE64'.
function(hash_source text out)
  string(SHA256 digest "${text}")
  base64_of_hex("${digest}" encoded)
  set(${out} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

function(escape_html text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${TEMPLATE}" page)
file(READ "${SCRIPT}" script)
if(script MATCHES "</script")
  message(FATAL_ERROR "page_html: ${SCRIPT} holds </script, which would end the page's script early")
endif()

string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")

# The notices: a section to open, or nothing at all.
set(notices "")
if(DEFINED NOTICES AND NOT NOTICES STREQUAL "" AND EXISTS "${NOTICES}")
  file(READ "${NOTICES}" notices_text)
  escape_html("${notices_text}" notices_text)
  set(notices "<details id=\"notices\">\n  <summary>The licences of what this page holds</summary>\n  <pre tabindex=\"0\">${notices_text}</pre>\n</details>")
endif()
string(REPLACE "@SECPLOT_PAGE_NOTICES@" "${notices}" page "${page}")

set(module "")
if(DEFINED MODULE AND NOT MODULE STREQUAL "")
  if(DEFINED MODULE_BYTES)
    file(READ "${MODULE}" module_hex HEX LIMIT ${MODULE_BYTES})
  else()
    file(READ "${MODULE}" module_hex HEX)
  endif()
  base64_of_hex("${module_hex}" module_base64)
  # Lines of 76 characters, so that the file stays a text file.
  string(REGEX REPLACE "([A-Za-z0-9+/=]{76})" "\\1\n" module "${module_base64}")
  set(module "<script type=\"application/wasm;base64\" id=\"secplot-module\">\n${module}\n</script>")
endif()
string(REPLACE "@SECPLOT_PAGE_MODULE@" "${module}" page "${page}")

# The style's hash is of its text exactly as it stands between the tags.
string(FIND "${page}" "<style>" style_start)
string(FIND "${page}" "</style>" style_end)
if(style_start EQUAL -1 OR style_end EQUAL -1)
  message(FATAL_ERROR "page_html: ${TEMPLATE} has no <style> element")
endif()
math(EXPR style_start "${style_start} + 7")
math(EXPR style_length "${style_end} - ${style_start}")
string(SUBSTRING "${page}" ${style_start} ${style_length} style)
hash_source("${style}" style_hash)
hash_source("${script}" script_hash)
set(policy "default-src 'none'; script-src ${script_hash} 'wasm-unsafe-eval'; style-src ${style_hash}; img-src data:; base-uri 'none'; form-action 'none'")
string(REPLACE "@SECPLOT_PAGE_CSP@" "${policy}" page "${page}")
# The script last, so that no placeholder is looked for in it.
string(REPLACE "@SECPLOT_PAGE_SCRIPT@" "${script}" page "${page}")

file(WRITE "${OUTPUT}" "${page}")
