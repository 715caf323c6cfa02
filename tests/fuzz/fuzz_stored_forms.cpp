// Bytes as a native image, as a text for the level-type reader and as atoms
// for it, and a list read from text through the native image and back.
#include "fuzz_support.h"
#include "parsers/strparser/strparser.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start();
    if (size < 1) return 0;
    fuzz_balance balance;
    const char* bytes = (const char*)data + 1;
    size_t n = size - 1;
    std::string text(bytes, n);
    switch (data[0] % 4) {
        case 0: {
            // Pointer tags are for images made in this process: inputs that hold
            // one anywhere are left out rather than read as pointers.
            for (size_t i = 0; i + 4 <= n; i++) {
                int32_t tag;
                std::memcpy(&tag, bytes + i, 4);
                if (tag == H_OBJ || tag == H_FUNC) return 0;
            }
            llll_free(llll_from_native_buf(bytes, (long long)n));
            break;
        }
        case 1: llll_free(llll_parse_with_leveltypes_text(text.c_str())); break;
        case 2: {
            // One symbol atom per blank-separated piece.
            std::vector<t_atom> av;
            size_t start = 0;
            for (size_t i = 0; i <= text.size(); i++) {
                if (i == text.size() || text[i] == ' ') {
                    t_atom a;
                    atom_setsym(&a, gensym(text.substr(start, i - start).c_str()));
                    av.push_back(a);
                    start = i + 1;
                }
            }
            llll_free(llll_parse_with_leveltypes((long long)av.size(), av.data()));
            break;
        }
        default: {
            t_llll* ll = llll_from_text_buf(text.c_str(), 0, 0);
            if (!ll) break;
            char* image = nullptr;
            long long len = llll_to_native_buf(ll, &image);
            t_llll* back = llll_from_native_buf(image, len);
            if (!lists_identical(ll, back)) std::abort();
            // Every cut of the image is refused or read within its bounds.
            for (long long cut = 0; cut < len; cut += 1 + len / 16) llll_free(llll_from_native_buf(image, cut));
            sysmem_freeptr(image);
            llll_free(back);
            llll_free(ll);
            break;
        }
    }
    return 0;
}
