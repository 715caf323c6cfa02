// Lists stored away and brought back: the native byte image, the
// dictionary form in chunks of atoms, the reader of atoms and texts that
// keeps each sublist's bracket, and small classifiers of texts.
#pragma once

#include "platform/object.h"
#include "foundation/lumo_mem.h"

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
