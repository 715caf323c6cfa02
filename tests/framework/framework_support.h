// Test classes built on the list-object framework, one per object kind, and
// a plain object that is not a list object; plus small helpers to build and
// read lists in tests.
#pragma once

#include "fixture.h"
#include "atoms_text.h"
#include "framework/llllobj.h"
#include "framework/llll_maxinterface.h"

#include <string>
#include <vector>

// A list object of any kind: whatever reaches its inlet is parsed into
// store 0 with `parse_flags`.
template <typename H>
struct lltest_object {
    H ob;
    long received;
    long parse_flags;
    t_atom_long other;  // a plain attribute, to see notifications about it
    long lumonotified;
};

typedef lltest_object<t_llllobj_object> t_lltest_vanilla;
typedef lltest_object<t_llllobj_pxobject> t_lltest_msp;
typedef lltest_object<t_llllobj_jbox> t_lltest_ui;
typedef lltest_object<t_llllobj_pxjbox> t_lltest_uimsp;

// The class of each kind is made once: "lltest.0" to "lltest.3". Box
// arguments: the outlet type string, the number of stores (default 1), then
// attribute arguments ("@out t").
t_class* lltest_class(long kind);
t_object* lltest_new(long kind, const char* outlets, long stores = 1, const char* attrs = nullptr);
// A class like "lltest.0" whose objects also answer "lumonotify".
t_object* lltest_new_with_lumonotify(const char* outlets);

// An object that is not a list object: it records every message it gets.
struct plain_message {
    std::string selector;
    std::vector<t_atom> atoms;
};
t_object* plain_new(void);
std::vector<plain_message>& plain_messages(t_object* x);

// A list read from its text form.
t_llll* list_of(const char* text);
// The list written in text form, as one line of words.
std::string text_of(t_llll* ll);
std::string text_of_message(const platform_message& m);
std::string text_of_message(const plain_message& m);
