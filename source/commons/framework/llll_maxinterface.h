// How lists travel between objects as host messages: turning any incoming
// message into a list, the outlet caches in their three forms (native by
// phone number, text, max) and their sending, sending a list at once, the
// `out` attribute that changes the forms, and the notifications that
// user-interface objects send.
#pragma once

#include "framework/llllobj.h"

#include <cstdarg>

// Only LLLLOBJ_PARSE_CLONE is tested: without it a native list is shared.
enum _llllobj_parse_flags { LLLLOBJ_PARSE_RETAIN = 1, LLLLOBJ_PARSE_CLONE = 2 };

// The host passes at most this many atoms in one message.
#define LLLLOBJ_MAX_ATOMS 32767

// ===========================================================================
// Receiving
// ===========================================================================

t_llll* llllobj_get_retained_native_llll_from_args(long ac, t_atom* av);
// A list owned by the caller, or null after posting "Bad input llll".
t_llll* llllobj_parse_llll(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long flags, long options = 0);
t_llll* llllobj_parse_llllattr_llll(t_object* x, long kind, long ac, t_atom* av);

t_llll* llllobj_parse_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n);
t_llll* llllobj_parse_retain_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n);
t_llll* llllobj_parse_clone_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n);
t_llll* llllobj_parse_wrap_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n, long levels);
t_llll* llllobj_parse_wrap_retain_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n,
                                            long levels);
t_llll* llllobj_parse_wrap_clone_and_store(t_object* x, long kind, t_symbol* s, long ac, t_atom* av, long n,
                                           long levels);

// ===========================================================================
// Outlet caches
// ===========================================================================

// Every load takes the caller's reference over and frees the list that the
// cache held; an outlet without a list form, or a record number outside the
// object's outlets, frees the list at once.
void llllobj_gunload_llll(t_object* x, long kind, t_llll* ll, long n);
void llllobj_gunload_llll_with_phonenumber(t_object* x, long kind, t_llll* ll, t_atom_long phonenumber, long n);
void llllobj_gunload_native(t_llllobj_out* cache, t_llll* ll);
void llllobj_gunload_native_with_phonenumber(t_llllobj_out* cache, t_llll* ll, t_atom_long phonenumber);
void llllobj_gunload_bttext(t_llllobj_out* cache, t_llll* ll);
void llllobj_gunload_max(t_llllobj_out* cache, t_llll* ll);

void llllobj_cache_text(t_llllobj_out* cache, t_atomarray* aa);
void llllobj_cache_list(t_llllobj_out* cache, t_symbol* s, long ac, t_atom* av, t_atomarray* aa);
void llllobj_cache_anything(t_llllobj_out* cache, t_symbol* s, long ac, t_atom* av, t_atomarray* aa);

void llllobj_gunload_wrap(t_object* x, long kind, t_atom* a, ...);
void llllobj_gunload_array_range(t_object* x, long kind, t_llll** lists, long lo, long hi);
void llllobj_gunload_wrap_range(t_object* x, long kind, t_atom* a, long lo, long hi);

void llllobj_clear_all_outs(t_object* x, long kind);
void llllobj_clear_all_stores_and_outs(t_object* x, long kind);
void llllobj_cleanup_vanilla(t_object* x);
void llllobj_cleanup_msp(t_object* x);
void llllobj_cleanup_ui(t_object* x);
void llllobj_cleanup_uimsp(t_object* x);

// ===========================================================================
// Sending
// ===========================================================================

void llllobj_shoot_llll(t_object* x, long kind, long n);
// The list stays the caller's and must stay alive during the call.
void llllobj_outlet_llll(t_object* x, long kind, long n, t_llll* ll, long flags = 0);
void llllobj_outlet_llll_with_phonenumber(t_object* x, long kind, t_llll* ll, t_atom_long phonenumber, long n);
// av: kind, outlet, list (object atom), flags; the list is released after.
void llllobj_outlet_llll_defer_do(t_object* x, t_symbol* s, long ac, t_atom* av);

void llllobj_outlet_bang(t_object* x, long kind, long n);
void llllobj_outlet_int(t_object* x, long kind, long n, t_atom_long v);
void llllobj_outlet_float(t_object* x, long kind, long n, double v);
void llllobj_outlet_anything(t_object* x, long kind, long n, t_symbol* s, long ac, t_atom* av);
void llllobj_outlet_anything_prudent(t_object* x, long kind, long n, t_symbol* s, long ac, t_atom* av);
void* outlet_anything_prudent(void* o, t_symbol* s, long ac, t_atom* av);

void llllobj_outlet_symbol_as_llll(t_object* x, long kind, long n, t_symbol* s);
void llllobj_outlet_symbol_couple_as_llll(t_object* x, long kind, long n, t_symbol* s1, t_symbol* s2);
void llllobj_test_lambda_loop_one_out(t_object* x, long kind, t_llllelem* e, long n);
void llllobj_test_lambda_loop_two_outs(t_object* x, long kind, t_llllelem* e1, t_llllelem* e2, long n1, long n2);

void llllobj_get_llll_outlet_type_as_string(t_object* x, long kind, long n, const char** text);

// ===========================================================================
// The `out` attribute
// ===========================================================================

t_max_err llllobj_obj_setout(t_llllobj_object* x, t_object* attr, long ac, t_atom* av);
t_max_err llllobj_pxobj_setout(t_llllobj_pxobject* x, t_object* attr, long ac, t_atom* av);
t_max_err llllobj_jbox_setout(t_llllobj_jbox* x, t_object* attr, long ac, t_atom* av);
t_max_err llllobj_pxjbox_setout(t_llllobj_pxjbox* x, t_object* attr, long ac, t_atom* av);
void llllobj_change_out_type(t_llllobj_out* cache, long type);

// ===========================================================================
// Notifications of user-interface objects
// ===========================================================================

void send_sym_doubles_notification(t_object* x, long n, t_symbol* s, long count, ...);
void do_send_sym_lllls_notification(t_object* x, long n, long take_over, t_symbol* s, long count, va_list args);
void send_sym_lllls_notification(t_object* x, long n, t_symbol* s, long count, ...);
void send_sym_lllls_notification_and_free(t_object* x, long n, t_symbol* s, long count, ...);
