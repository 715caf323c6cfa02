// Any text into the text reader, under any option bits and in both memory
// modes, and whatever comes out back through the text writer.
#include "fuzz_support.h"
#include "parsers/strparser/strparser.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start();
    if (size < 1) return 0;
    fuzz_balance balance;
    long long sc = data[0] & 127;
    unsigned char big = data[0] >> 7;
    std::string text((const char*)data + 1, size - 1);
    t_llll* ll = llll_from_text_buf(text.c_str(), big, sc);
    if (ll) {
        char* buf = nullptr;
        llll_to_text_buf(ll, &buf, 0, data[0] % 20, 0, data[0] % 6, data[0] % 6, nullptr);
        sysmem_freeptr(buf);
        llll_free(ll);
    }
    return 0;
}
