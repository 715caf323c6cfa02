// The shared lumo object that the installed package provides: one host
// object of class "lumo", bound to the symbol "lumo", holding the list and
// element pools, the primes and the reserved selectors that every list
// object of the process shares. Its layout is fixed byte for byte, since
// bundles built elsewhere read the same fields at the same offsets.
#pragma once

#include "platform/object.h"

#include <cstddef>
#include <cstdint>

struct _hashtab;

// Chunks hold 2^20 records; a 32-bit phone number reaches at most 4096.
#define LUMO_POOL_CHUNK_RECORDS (1L << 20)
#define LUMO_POOL_MAX_CHUNKS 4096
#define LUMO_PRIMES_COUNT 4792

typedef struct _lumo {
    t_object l_ob;        // 0: host header, magic at 8
    t_atom_long version;  // 32: package version (80000 = 0.8)
    char unused_40[128];
    char version_string_verbose[128];             // 168
    char version_string_verbose_with_build[128];  // 296
    t_atom_long llll_version;                     // 424: list-format version
    char unused_432[136];
    void** llll_book;                         // 568: chunk pointers
    uint32_t** llll_phonebook;                // 576: phone-book chunk pointers
    uint32_t llll_current_phonebook_idx;      // 584
    uint32_t llll_pool_size;                  // 588
    int32_t llll_pool_lock;                   // 592
    uint32_t llll_pool_fresh;                 // 596: list phone-book entries ever read
    unsigned char llll_model[64];             // 600: reset list record
    void** llllelem_book;                     // 664
    uint32_t** llllelem_phonebook;            // 672
    uint32_t llllelem_current_phonebook_idx;  // 680
    uint32_t llllelem_pool_size;              // 684
    int32_t llllelem_pool_lock;               // 688
    uint32_t llllelem_pool_fresh;             // 692: element phone-book entries ever read
    unsigned char llllelem_model[80];         // 696: reset element record
    char unused_776[16];
    long* primes;             // 792: 4792 primes, 2 to 46337
    void* memmap;             // 800
    void* poolmap;            // 808
    t_atom_long memmap_lock;  // 816
    char unused_824[16];
    struct _hashtab* reservedselectors;  // 840: keys are selector symbols
    char unused_848[16];
    t_atom_long ss_sent;  // 864: 0, then -1
    char no_ss;           // 872: nonzero: "ss" is never sent
    char force_text;      // 873: nonzero: lists travel as text
    char unused_874[6];
} t_lumo;

static_assert(offsetof(t_lumo, l_ob.o_magic) == 8, "magic");
static_assert(offsetof(t_lumo, version) == 32, "version");
static_assert(offsetof(t_lumo, version_string_verbose) == 168, "verbose version text");
static_assert(offsetof(t_lumo, version_string_verbose_with_build) == 296, "verbose version text with build");
static_assert(offsetof(t_lumo, llll_version) == 424, "list-format version");
static_assert(offsetof(t_lumo, llll_book) == 568, "list book");
static_assert(offsetof(t_lumo, llll_phonebook) == 576, "list phone book");
static_assert(offsetof(t_lumo, llll_current_phonebook_idx) == 584, "list pool index");
static_assert(offsetof(t_lumo, llll_pool_size) == 588, "list pool size");
static_assert(offsetof(t_lumo, llll_pool_lock) == 592, "list pool lock");
static_assert(offsetof(t_lumo, llll_pool_fresh) == 596, "list pool fresh-record cursor");
static_assert(offsetof(t_lumo, llll_model) == 600, "list model");
static_assert(offsetof(t_lumo, llllelem_book) == 664, "element book");
static_assert(offsetof(t_lumo, llllelem_phonebook) == 672, "element phone book");
static_assert(offsetof(t_lumo, llllelem_current_phonebook_idx) == 680, "element pool index");
static_assert(offsetof(t_lumo, llllelem_pool_size) == 684, "element pool size");
static_assert(offsetof(t_lumo, llllelem_pool_lock) == 688, "element pool lock");
static_assert(offsetof(t_lumo, llllelem_pool_fresh) == 692, "element pool fresh-record cursor");
static_assert(offsetof(t_lumo, llllelem_model) == 696, "element model");
static_assert(offsetof(t_lumo, primes) == 792, "primes");
static_assert(offsetof(t_lumo, memmap) == 800, "memmap");
static_assert(offsetof(t_lumo, poolmap) == 808, "poolmap");
static_assert(offsetof(t_lumo, memmap_lock) == 816, "memmap lock");
static_assert(offsetof(t_lumo, reservedselectors) == 840, "reserved selectors");
static_assert(offsetof(t_lumo, ss_sent) == 864, "ss sent word");
static_assert(offsetof(t_lumo, no_ss) == 872, "ss suppress byte");
static_assert(offsetof(t_lumo, force_text) == 873, "force-text switch");
static_assert(sizeof(t_lumo) == 880, "the shared object's size");

// The package's version fields as the stand-in installs them.
#define LUMO_PACKAGE_VERSION 80100
#define LUMO_LLLL_VERSION 80000
