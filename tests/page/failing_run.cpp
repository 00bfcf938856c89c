// A WASI program that ends as a failed run of secplot can: it leaves both
// files unfinished, writes a report to standard output and ends with status
// 1.  The page's test serves it in the place of secplot.wasm.
#include <cstdio>
#include <initializer_list>

int main() {
    for (const char* name : {"GRAPH.TXT", "POINTS.TXT"}) {
        if (std::FILE* file = std::fopen(name, "wb")) {
            std::fputs("only the first line\r\n", file);
            std::fclose(file);
        }
    }
    std::fputs("\r\nfailing_run: GRAPH.TXT and POINTS.TXT left unfinished\r\n", stdout);
    return 1;
}
