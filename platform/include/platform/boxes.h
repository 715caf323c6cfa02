// The host's headers of signal-processing objects and of user-interface
// boxes, which such objects place first instead of the plain object header.
#pragma once

#include "platform/object.h"

// A signal-processing object: the plain header, then the host's own words.
typedef struct t_pxobject {
    t_object z_ob;
    long z_in;
    void* z_proxy;
    long z_disabled;
    short z_count;
    short z_misc;
} t_pxobject;

// A user-interface box: the plain header, then the box's state.
typedef struct t_jbox {
    t_object b_ob;
    void* b_patcherview;
    void* b_textfield;
    double b_rect[4];
    long b_flags;
    long b_reserved;
} t_jbox;

// A user-interface box that also processes signals.
typedef struct t_pxjbox {
    t_jbox z_box;
    void* z_ptr;
    long z_in;
    void* z_proxy;
    long z_disabled;
    short z_count;
    short z_misc;
} t_pxjbox;
