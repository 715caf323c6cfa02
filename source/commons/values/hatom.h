// Typed values: the 24-byte _hatom that every list element holds, its type
// codes and the accessors that convert between the numeric types.
#pragma once

#include "platform/object.h"
#include "platform/function.h"
#include "values/rational.h"
#include "values/lumo_pitch.h"

#include <cstdint>

struct _llll;

// Type codes are single bits so that sets of types can be ORed into a mask.
enum e_hatom_types {
    H_NOTHING = 0,
    H_NULL = 1,
    H_LONG = 2,
    H_RAT = 4,
    H_DOUBLE = 8,
    H_SYM = 16,
    H_LLLL = 32,
    H_OBJ = 64,
    H_PITCH = 256,
    H_FUNC = 1024
};

// Function objects are made outside this library; only their retain and
// release operations are called, once for every value that points to one.
void hatom_func_retain(t_function* f);
void hatom_func_release(t_function* f);

// The value word, laid out by type; every member starts at byte 0.
typedef union _hatom_word {
    long long w_long;
    t_rat<long long> w_rat;
    double w_double;
    t_symbol* w_sym;
    struct _llll* w_llll;
    void* w_obj;
    t_pitch w_pitch;
    t_function* w_func;
    unsigned char w_bytes[16];
} t_hatom_word;

typedef struct _hatom {
    t_hatom_word h_w;
    uint32_t type;
    uint32_t h_reserved;  // never read or written by the accessors
} t_hatom;

static_assert(sizeof(t_rat<long long>) == 16, "a value rational is two 64-bit terms");
static_assert(sizeof(t_rat<int>) == 8, "an alteration is two 32-bit terms");
static_assert(sizeof(t_pitch) == 16, "a pitch fills the value word");
static_assert(sizeof(t_hatom) == 24, "the value record is shared byte for byte");
static_assert(offsetof(t_hatom, type) == 16, "the type code follows the value word");

uint32_t hatom_gettype(const t_hatom* h);
long hatom_type_is_number(long type);
long hatom_is_number(const t_hatom* h);

long long hatom_getlong(const t_hatom* h);
double hatom_getdouble(const t_hatom* h);
t_rat<long long> hatom_getrational(const t_hatom* h);
t_pitch hatom_getpitch(const t_hatom* h, long tone_division, _accidentals_preferences preference);
t_symbol* hatom_getsym(const t_hatom* h);
struct _llll* hatom_getllll(const t_hatom* h);
void* hatom_getobj(const t_hatom* h);
t_function* hatom_getfunc(const t_hatom* h);

void hatom_setlong(t_hatom* h, long long n);
void hatom_setrational(t_hatom* h, t_rat<long long> r);
void hatom_setrational_from_elems(t_hatom* h, long long num, long long den);
void hatom_setdouble(t_hatom* h, double x);
void hatom_setpitch(t_hatom* h, t_pitch const& p);
void hatom_setpitch_from_elems(t_hatom* h, int degree, t_rat<int> alter, int octave);
void hatom_setsym(t_hatom* h, t_symbol* s);
void hatom_setllll(t_hatom* h, struct _llll* ll);
void hatom_setobj(t_hatom* h, void* p);
void hatom_setfunc(t_hatom* h, t_function* f);
void hatom_setatom(t_hatom* h, const t_atom* a);

long hatom_eq(const t_hatom* a, const t_hatom* b);
long hatom_istrue(const t_hatom* h);
