// The graphics context's private record, shared by the context and the text
// layouts of the stand-in.
#pragma once

#include "platform/jgraphics.h"

#include <cairo.h>

#include <deque>
#include <initializer_list>
#include <string>

struct jgraphics_recorded {
    t_jgraphics_call call;
    std::string text;
};

struct _jgraphics {
    cairo_surface_t* surface;
    cairo_t* cr;
    double line_width;
    bool recording;
    std::deque<jgraphics_recorded> calls;  // a deque keeps each text where it was
};

void jgraphics_record(t_jgraphics* g, const char* name, std::initializer_list<double> args, const char* text = nullptr);
