// Showing lists in the Max window (one line of text, or a tree with one
// element per line, optionally in the name of a temporary print object),
// posting single values, sending a list to a named object, and the
// sort-key records with which a list is prepared for user-defined sorting.
#pragma once

#include "forms/llll_commons.h"

// One line of text in x's name: level 1 an error, 2 a warning, else a post;
// without an object always a plain post.
void llll_print(t_llll* ll, t_object* x, long level, long decimals, text_buf_fn fn);
// The same in the name of a temporary print object, on the main thread.
void llll_print_named(t_llll* ll, t_symbol* name, long level, long decimals, text_buf_fn fn);
// A tree between two depths (0 for the defaults 1 and -1; negative values
// count from the innermost level).
void llll_post(t_llll* ll, long mindepth, long maxdepth, long decimals, t_object* x, text_buf_fn fn);
void llll_post_named(t_llll* ll, long mindepth, long maxdepth, long decimals, t_symbol* name, text_buf_fn fn);

// The deferred steps of the named variants, and the freeing of their print
// objects (a target of defer_low).
void llll_post_named_do(t_object* x, t_symbol* name, long ac, t_atom* av);
void llll_print_named_do(t_object* x, t_symbol* name, long ac, t_atom* av);
void llll_printobject_free(t_object* x);

// Posts one value as one host atom.
void llll_posthatom(const t_hatom* h);
// Splits a text into host atoms; *av is the caller's (host allocator).
void llll_text2atoms(const char* text, long* ac, t_atom** av);
// Sends "lumo.llll" with the list's phone number to the object bound to name.
void dev_llll_send(t_llll* ll, t_symbol* name);

// The form of a key's cached messages, as outlet types.
enum e_sort_forms { SORT_FORM_NATIVE = 32, SORT_FORM_TEXT = 128, SORT_FORM_MAX = 256 };

typedef struct _llll_sort_record {
    t_hatom saved;
    long long index;
    t_llll* key;
    t_symbol* native_sel;
    t_atom* native_av;
    t_symbol* text_sel;
    long long text_ac;
    t_atom* text_av;
    t_atom* text_block;
    t_symbol* max_sel;
    long long max_ac;
    t_atom* max_av;
    t_atom* max_block;
} t_llll_sort_record;

// Replaces every element's value by a record holding its key (the values
// at the key addresses inside a sublist, or the value itself) and the key's
// messages in the forms asked for.
void llll_prepare_sort_data(t_object* x, t_llll* ll, t_llll* keyaddresses, long forms);
// Puts the values back in the present order, appends each element's old
// position to indices (when given) and sets the list's depth.
void llll_retrieve_sort_data(t_object* x, t_llll* ll, t_llll* indices, long depth);
