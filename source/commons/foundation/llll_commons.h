// Nested lists: their lifetime by reference counts, the freeing of whole
// trees and single elements, the consistency check, and the growable pointer
// stack with which every walk over nested lists is done without recursion.
#pragma once

#include "platform/object.h"
#include "hatom.h"
#include "lumo_mem.h"
#include "lumo_threads.h"

// ===========================================================================
// Lifetime and traversal stack
// ===========================================================================

// How freeing a tree releases each list's thing before clearing it.
enum e_freething_modes {
    FREETHING_NONE = 0,
    FREETHING_SYSMEM = 1,
    FREETHING_OBJECT = 2,
    FREETHING_LLLL = 3,
    FREETHING_LLLLELEM = 4
};

typedef struct _llll_stack {
    void** items;
    void** top;  // the last pushed entry; one before items when empty
    long long capacity;
    long long count;
} t_llll_stack;

// Reference counts; every operation accepts a null list.
t_llll* llll_retain(t_llll* ll);
t_llll* llll_retain_nocheck(t_llll* ll);
t_llll* llll_retain_unsafe(t_llll* ll);
void llll_free(t_llll* ll);
void llll_release(t_llll* ll);
void llll_free_nocheck(t_llll* ll);
void llll_release_unsafe(t_llll* ll);
void llll_free_freethings(t_llll* ll, long mode);
void llll_free_nocheck_freethings(t_llll* ll, long mode);

// Trees and elements.
void llll_destroy(t_llll* ll);
void llll_destroy_freethings(t_llll* ll, long mode);
void llllelem_free(t_llllelem* e);
void llllelem_free_nocheck(t_llllelem* e);
void llllelem_free_freethings(t_llllelem* e, long mode);
void llllelem_free_nocheck_freethings(t_llllelem* e, long mode);
void llllelem_chuck(t_llllelem* e);
void llll_chuck(t_llll* ll);
void llll_chuck_nocheck(t_llll* ll);
void llll_freethings(t_llll* ll, long mode);
void llll_freething(void* thing, long mode);
long llll_check(t_llll* ll);
void llll_fix_owner_for_check(t_llll* ll);

// Stack; all accept a null stack (pop then gives null).
t_llll_stack* llll_stack_new(void);
void llll_stack_destroy(t_llll_stack* st);
// 0 on success, -1 when the stack could not grow (the entry is not pushed).
long llll_stack_push(t_llll_stack* st, void* p);
void* llll_stack_pop(t_llll_stack* st);

// ===========================================================================
// Structural operations and depth walks
// ===========================================================================

#include "llll_append.h"

// Index flags of llll_getindex; they may be ORed.
enum _llll_index_modes {
    INDEX_MODE_PLAIN = 0,
    INDEX_MODE_NO_NEGATIVE = 1,
    INDEX_MODE_WRAP = 2
};

// What llll_funall hands to its callback.
enum e_llll_funall_modes {
    FUNALL_ATOMS = 0,
    FUNALL_ALL = 1,
    FUNALL_SUBLISTS = 2,
    FUNALL_LEAVES = 3,
    FUNALL_SUBLIST_LEAVES = 4
};

// Moving elements.
void llll_adopt(t_llll* ll, t_llll* adopter);
void llll_transfer(t_llll* from, t_llll* to);
void llll_chain(t_llll* ll, t_llll* other);
void llll_rchain(t_llll* other, t_llll* ll);
long llll_splatter(t_llllelem* e, long mode);
t_llll* llll_slice(t_llll* ll, long long n);
void llll_wrap(t_llll** ll, long long n);

// Removing.
void llll_destroyelem(t_llllelem* e);
void llll_destroyelem_no_depth_check(t_llllelem* e);
void llll_clear(t_llll* ll);
void llll_clear_nocheck(t_llll* ll);
void llll_destroy_everything_but_head(t_llll* ll);

// Swapping: 0 on success (or for one element with itself), -1 for a null
// argument or when one of the two holds the other.
long llll_swapelems(t_llllelem* a, t_llllelem* b);
long llll_swaphatoms(t_llllelem* a, t_llllelem* b);

// Access and small helpers.
t_llllelem* llll_getindex(t_llll* ll, long long index, long modes);
void llll_rotatelevel(t_llll* ll, long long n);
t_llll* llll_root(t_llll* ll);
long llll_istrue(t_llll* ll);
t_llll* get_long_ll(long long n);
t_llll* get_double_ll(double x);
t_llll* llll_develop_ranges(t_llll* ll);

// The most values one range expansion gives and the most placeholders one
// address may create: channel and index lists never need more than a few
// million, and a number typed by a user must not fill the host's memory.
constexpr long long LLLL_EXPANSION_MAX = 1LL << 22;

// Depth-ranged restructuring: levels count from 1 at the root's elements; a
// minimum of 0 means 1 and a maximum of 0 means -1; a negative minimum -m
// selects the lists of depth at most m, a negative maximum -M enters only
// sublists of depth at least M.
void llll_flat(t_llll* ll, long mindepth, long maxdepth, long spike, long mode);
void llll_flatten(t_llll* ll, long maxdepth, long spike);
void llll_rev(t_llll* ll, long mindepth, long maxdepth);
void llll_rot(t_llll* ll, long mindepth, long maxdepth, long long n);
long llll_contains(t_llll* ll, long mindepth, long maxdepth);
t_llll* contains_long_to_syms(long mask);

// Depth walks. The address is the walk's own list of 1-based indices from
// the root down: read it, never keep or change it.
typedef long (*llll_funall_fn)(void* data, t_hatom* a, const t_llll* address);
typedef long (*llll_funall_decide_fn)(void* data, const t_llll* value, const t_llll* address,
                                      const t_llll* current_address);
typedef t_llll* (*llll_funall_replace_fn)(void* data, const t_llll* value, const t_llll* address,
                                          const t_llll* current_address);
typedef t_llll* (*llll_reduce_fn)(void* data, const t_llll* accumulator, const t_hatom* value, long long index);

void llll_funall(t_llll* ll, llll_funall_fn fn, void* data, long mindepth, long maxdepth, long mode);
void llll_funall_extended(t_llll* ll, llll_funall_decide_fn decide, llll_funall_replace_fn replace, void* data,
                          long mindepth, long maxdepth);
t_llll* llll_reduce(t_llll* ll, llll_reduce_fn fn, void* data);

// ===========================================================================
// Transposition, extrema, sums and products; multi-address substitution
// and insertion
// ===========================================================================

#include "llll_sort.h"

// Transposition of a list of sublists (the columns). Mode 0 makes as many
// rows as the shortest column; 2 as the longest, a column that ran out giving
// an empty sublist; any other value as the longest, such a column giving
// nothing. llll_trans consumes ll and returns the new list (ll itself when
// empty); the in-place forms keep the list's and the entries' records.
t_llll* llll_trans(t_llll* ll, long mode);
void llll_trans_inplace(t_llll* ll, long mode);
void llll_trans_extended(t_llll* ll, t_llll* levels, long mode);
long llll_inplace_trans_fn(void* data, t_hatom* value, const t_llll* address);

// Smallest and largest number between two depths, as pointers into the list;
// the addresses are filled only when both lists are given (empty).
void llll_minmax(t_llll* ll, t_hatom** min, t_hatom** max, t_llll* minaddress, t_llll* maxaddress, int mindepth,
                 int maxdepth);
// Sum and product in the widest numeric type met; 0, or -1 for a null
// argument.
long llll_sum(t_llll* ll, t_hatom* result, long mindepth, long maxdepth);
long llll_prod(t_llll* ll, t_hatom* result, long mindepth, long maxdepth);
long llll_sum_one(void* accumulator, t_hatom* value, const t_llll* address);
long llll_prod_one(void* accumulator, t_hatom* value, const t_llll* address);

// The elements at many addresses, resolved in one walk (an array from the
// host allocator, null where an address leads nowhere; the caller frees it).
t_llllelem** llll_find_multiple_elems(t_llll* ll, t_llll* addresses, unsigned char create, unsigned char wrap,
                                      unsigned char mark);
// Consume addresses, replacements (or insertions) and counts when ll is
// not null.
void llll_multisubs(t_llll* ll, t_llll* addresses, t_llll* replacements, t_llll* counts);
void llll_multiinsert_a(t_llll* ll, t_llll* addresses, t_llll* insertions);
void llll_multiinsert_b(t_llll* ll, t_llll* addresses, t_llll* insertions);
// Moves the elements of insertion next to element: after it for a negative
// index, before it otherwise. insertion is left empty.
void llll_insert_one(t_llllelem* element, t_llll* insertion, long long index);
// Sorts n parallel lists by the first; consumes them when the first has at
// least two elements. out may be lists.
void llll_multisort(t_llll** lists, t_llll** out, long n, sort_fn comparator);

long llll_sort_addresses(void* data, t_llllelem* a, t_llllelem* b);
long llll_sort_addresses_for_insert_b(void* data, t_llllelem* a, t_llllelem* b);
long llll_multisort_fn(void* comparator, t_llllelem* a, t_llllelem* b);
long llll_objcmpfn(void* comparator, t_llllelem* a, t_llllelem* b);
// For qsort over arrays of element pointers: by thing, nulls last.
int llll_compare_elems_by_thing(const void* pa, const void* pb);

void llll_tailpad_with_last(t_llll* ll, long long n);
void llll_tailtrim(t_llll* ll, long long n);
void llll_fatten(t_llll* ll);

// ===========================================================================
// Text writers
// ===========================================================================

class t_chkParser;

// Flags of llll_to_text_buf.
enum e_llll_text_flags {
    LLLL_TEXT_NULL_IF_EMPTY = 1,
    LLLL_TEXT_PLAIN_NEGATIVE_PITCH = 2,
    LLLL_TEXT_PARENTHESES = 4  // pretty writer: sublists between ( and )
};

// How a symbol is delimited in text.
enum e_llll_quote_modes {
    LLLL_QUOTE_NONE = 0,
    LLLL_QUOTE_BACKTICK = 1,
    LLLL_QUOTE_DOUBLE = 2,
    LLLL_QUOTE_AUTO = 3,
    LLLL_QUOTE_ALWAYS_DOUBLE = 4,
    LLLL_QUOTE_ALWAYS_SINGLE = 5
};

// Which characters of a symbol get an escape before them.
enum e_llll_escape_modes {
    LLLL_ESCAPE_NONE = 0,
    LLLL_ESCAPE_FOR_BACKTICK = 1,
    LLLL_ESCAPE_FOR_DOUBLE_QUOTES = 2,
    LLLL_ESCAPE_AUTO = 3,
    LLLL_ESCAPE_ALWAYS = 4,
    LLLL_ESCAPE_DOUBLE_APOSTROPHE = 5
};

// Flags of llll_deparse.
enum e_llll_deparse_flags {
    LLLL_DEPARSE_BACKTICK = 1,
    LLLL_DEPARSE_BACKTICK_SELECTOR = 2,
    LLLL_DEPARSE_FLOAT64 = 4,
    LLLL_DEPARSE_PLAIN_NEGATIVE_PITCH = 8,
    LLLL_DEPARSE_PARENTHESES = 16
};

// A per-value printer: a text from the host allocator (the writer frees it),
// or null to let the writer write the value itself.
typedef char* (*text_buf_fn)(t_hatom* value, long long maxdecimals);

// Writes the list as one line into *buf (allocated when null, enlarged as
// needed) from offset on; returns the end offset.
long long llll_to_text_buf(t_llll* ll, char** buf, long long offset, long long maxdecimals, long flags,
                           long quote, long escape, text_buf_fn fn);
long long hatom_to_text_buf(const t_hatom* h, char** buf, long long offset, long long maxdecimals,
                            text_buf_fn fn);
// The delimited, escaped text of the symbol and one blank; the count written.
long prepare_string_for_text_buf(t_symbol* sym, char* out, long quote, long escape, t_chkParser* classifier);
// Copies text, putting esc before each character of set; stops after about
// 4096 characters; the count written.
long escape_string(const char* text, char* out, const char* set, char esc);
void llll_cpost(t_llll* ll);

// As llll_to_text_buf, laid out over lines: broken at width (0 or less: no
// breaking), sublists up to maxdepth (negative -m: sublists of depth at least
// m) on lines of their own, indent repeated once per level.
long long llll_to_text_buf_pretty(t_llll* ll, char** buf, long long offset, long long maxdecimals, long long width,
                                  const char* indent, long long maxdepth, long flags, long quote, long escape,
                                  text_buf_fn fn);
// Writes indent level - 1 times at *cur (each copy at most 255 characters).
void manage_indent(char** cur, long long* column, long long* length, long long level, const char* indent);
// Breaks the line before an item of length n when it passes width, or when a
// break is pending: the character before *cur becomes a newline.
void manage_wrap_and_indent(long long n, char** cur, long long* column, long long* length, long long level,
                            long long width, const char* indent, long pending);

// Writes the list as Max atoms into *av (allocated when null, enlarged as
// needed) from index offset on; returns the end index.
long long llll_deparse(t_llll* ll, t_atom** av, long long offset, long flags);
t_atomarray* llll_deparse_to_aa(t_llll* ll, long flags);
// A short one-line preview of the list.
void llll_to_char_array(t_llll* ll, char* out, long size);

// ===========================================================================
// Addresses and search
// ===========================================================================

// Resolves the address in ll, appending to found one H_OBJ value per
// designated element (a null pointer where there is none) and, when given,
// to directions 1 (reached from the head), -1 (from the tail) or 0 (made by
// the resolver, with create nonzero). A null or empty address means [1].
void llll_findchildren(t_llll* ll, t_llll* address, long create, t_llll* found, t_llll* directions);
// The address of e below ancestor (below the root of e's tree when ancestor
// is null or does not hold e); null when e is not linked into its parent.
t_llll* llll_get_address(t_llllelem* e, t_llll* ancestor);
t_llllelem* llll_nth_one(t_llll* ll, t_llll* address);
t_llll* llll_nth_as_objs(t_llll* ll, t_llll* address);
// Copies of the designated values; where nothing is found, the elements of
// a copy of fallback.
t_llll* llll_nth(t_llll* ll, t_llll* address, t_llll* fallback);
// In place: each designated element gives way to a copy of the elements of
// replacement (it is removed when replacement is null or empty).
void llll_subs(t_llll* ll, t_llll* address, t_llll* replacement);
// In place: a copy of the elements of insertion at every designated
// position, missing levels created.
void llll_insert_llll_at_address(t_llll* ll, t_llll* address, t_llll* insertion);
// For each key, the first top-level sublist of ll that starts with it keeps
// only that first element, followed by a copy of replacement's elements.
void llll_keysubs(t_llll* ll, t_llll* keys, t_llll* replacement);

// Accepts a run of consecutive elements (a list of their copies) or not.
typedef long (*llll_find_fn)(void* data, t_llll* run);
// The accepted runs of size elements, as sublists; addresses, when given,
// receives the address of each run's first element.
t_llll* llll_find(t_llll* ll, t_llll* addresses, long size, long mindepth, long maxdepth, long from, long to,
                  long outside_positions, long outside_depths, long maxcount, long enter_matches, long flatten,
                  long limit_depth, long depth_limit, llll_find_fn fn, void* data);

// ===========================================================================
// Native and dictionary forms
// ===========================================================================

// The byte image of a list in a new block stored through buf; the bytes
// written, end mark included; 0 (and no block) for a null list or address,
// or when the block cannot be had or enlarged.
long long llll_to_native_buf(t_llll* ll, char** buf);
// The list of a native image, or null for a null block, unbalanced sublist
// marks, an unknown tag or an image that is cut short.
t_llll* llll_from_native_buf(const char* buf, long long size);

// Stores the list in chunks of 4096 atoms under name_0000000000... and
// name_count; the lock (if any) is held while the list is deparsed. 0, or -1
// when nothing could be stored.
long llll_store_in_dictionary(t_llll* ll, t_dictionary* dict, const char* name, int* lock);
t_llll* llll_retrieve_from_dictionary(t_dictionary* dict, const char* name);
t_llll* llll_retrieve_from_dictionary_with_leveltypes(t_dictionary* dict, const char* name);
// Atoms read with each sublist's thing set to its bracket: 0 (, 1 [, 2 {.
t_llll* llll_parse_with_leveltypes(long long ac, const t_atom* av);
// The same reader over one text, where backticks mark symbols and
// backslashes escape white space.
t_llll* llll_parse_with_leveltypes_text(const char* text);
// 2 integer, 4 rational, 8 decimal or exponent form, 16 anything else.
long llll_typecheck(const char* text);
// The first character that is not white space.
const char* llll_next_thing(const char* text);
// 1 when the text holds a comma, a semicolon, a dollar sign or white space.
long llll_contains_separators(const char* text);
