// The common-symbols table: the list library's whole fixed vocabulary,
// interned once at class set-up so that code reads a symbol by its position
// instead of looking its text up on every message.
#pragma once

#include "platform/object.h"

// Entry i is the interned symbol of text i of the library's vocabulary; the
// order is fixed and shared by every object built on this library.
typedef struct _llllobj_common_symbols_table {
    // The six bracket entries alternate opening and closing. Counting round, square and curly as k
    // = 0, 1, 2, kind k opens at entry 2 * k and closes at 2 * k + 1, so the square pair is
    // entries 2 and 3. Code that steps through the table by this rule breaks if the six are
    // regrouped by side, as the two arrays at the end of this header are.
    t_symbol* sym_open_parenthesis;  // 0
    t_symbol* sym_closed_parenthesis;
    t_symbol* sym_open_bracket;
    t_symbol* sym_closed_bracket;
    t_symbol* sym_open_brace;
    t_symbol* sym_closed_brace;
    t_symbol* sym_llll_connect;
    t_symbol* sym_parse;
    t_symbol* sym_destroy;
    t_symbol* sym_nil;
    // The number on every tenth field is its index, counted from 0. A field inserted above this
    // one would push sym_null to 11 and leave the new field holding the text meant for its
    // neighbour, with every later entry off by one as well.
    t_symbol* sym_null;  // 10
    t_symbol* sym_i;
    t_symbol* sym_r;
    t_symbol* sym_n;
    t_symbol* sym_l;
    t_symbol* sym_f;
    t_symbol* sym_m;
    t_symbol* sym_s;
    t_symbol* sym_o;
    t_symbol* sym_p;
    t_symbol* sym_t;  // 20
    t_symbol* sym_g;
    t_symbol* sym_unknown;
    t_symbol* sym_all;
    t_symbol* sym_any;
    t_symbol* sym_each;
    t_symbol* sym_same;
    t_symbol* sym_goto;
    t_symbol* sym_clear;
    t_symbol* sym_lumo_lexpr;
    t_symbol* sym_lumo_collector;  // 30
    // Three entries have names close to one another: sym_lumo_llll at 31, sym__llll at 36 and
    // sym_llll at 66. They are separate pointers, so the prefix and the doubled underscore matter
    // when choosing which one to compare with.
    t_symbol* sym_lumo_llll;
    t_symbol* sym_lumo_llllelem;
    t_symbol* sym_eval;
    t_symbol* sym_get;
    t_symbol* sym_command;
    t_symbol* sym__llll;
    t_symbol* sym__llllelem;
    t_symbol* sym_clone;
    t_symbol* sym_copy;
    t_symbol* sym_deparse;  // 40
    t_symbol* sym_top;
    t_symbol* sym_back;
    t_symbol* sym_clearall;
    t_symbol* sym_collection;
    t_symbol* sym_out;
    t_symbol* sym_vars;
    t_symbol* sym_string;
    t_symbol* sym___llll_primes__;
    t_symbol* sym_roll;
    t_symbol* sym_score;  // 50
    t_symbol* sym_graphic;
    t_symbol* sym_breakpoints;
    t_symbol* sym_articulations;
    t_symbol* sym_articulationinfo;
    t_symbol* sym_noteheadinfo;
    t_symbol* sym_notehead;
    t_symbol* sym_noteheads;
    t_symbol* sym_annotation;
    t_symbol* sym_numparts;
    t_symbol* sym_parts;  // 60
    t_symbol* sym_slots;
    t_symbol* sym_function;
    // The sym_ prefix lets fields be called after C++ keywords: int and float here, and if,
    // default and delete further down, could not be member names by themselves.
    t_symbol* sym_int;
    t_symbol* sym_float;
    t_symbol* sym_text;
    t_symbol* sym_llll;
    t_symbol* sym_intlist;
    t_symbol* sym_floatlist;
    t_symbol* sym_intmatrix;
    t_symbol* sym_floatmatrix;  // 70
    t_symbol* sym_togglematrix;
    t_symbol* sym_filelist;
    t_symbol* sym_spat;
    t_symbol* sym_filter;
    t_symbol* sym_dynfilter;
    t_symbol* sym_color;
    t_symbol* sym_3dfunction;
    // Separate from sym_dyn at 200 and sym_dynamic at 201, which stand far below; a comparison
    // meant to accept more than one of the three has to test each pointer.
    t_symbol* sym_dynamics;
    t_symbol* sym_access;
    t_symbol* sym_readonly;  // 80
    t_symbol* sym_readandwrite;
    t_symbol* sym_none;
    t_symbol* sym_onset;
    t_symbol* sym_onsets;
    t_symbol* sym_cent;
    t_symbol* sym_cents;
    t_symbol* sym_deltacents;
    t_symbol* sym_duration;
    t_symbol* sym_durations;
    t_symbol* sym_velocity;  // 90
    t_symbol* sym_velocities;
    t_symbol* sym_extra;
    t_symbol* sym_extras;
    t_symbol* sym_slotinfo;
    t_symbol* sym_start;
    t_symbol* sym_end;
    // The singular forms sym_note, sym_chord and sym_rest are entries 97 to 99, but their plurals
    // are at 316, 318 and 319. Onsets, cents and durations above have both forms side by side, so
    // a missing neighbour does not mean that a plural is absent from the table.
    t_symbol* sym_note;
    t_symbol* sym_chord;
    t_symbol* sym_rest;
    t_symbol* sym_symduration;  // 100
    t_symbol* sym_symonset;
    t_symbol* sym_symtail;
    // The order of the letters distinguishes entries in this group: sym_FG is 108 and sym_GF is
    // 122, sym_FFG is 104 and sym_GFF is 125. A test for one spelling does not cover its mirror
    // image.
    t_symbol* sym_FFGG;
    t_symbol* sym_FFG;
    t_symbol* sym_FGG;
    t_symbol* sym_FF;
    t_symbol* sym_GG;
    t_symbol* sym_FG;
    // Upper case matters in these names: sym_F is entry 109, while sym_f is entry 15.
    t_symbol* sym_F;
    t_symbol* sym_G;  // 110
    // The forms without a suffix, 111 to 114, are entries apart from the suffixed ones at 126 to
    // 133.
    t_symbol* sym_G15;
    t_symbol* sym_F15;
    t_symbol* sym_G8;
    t_symbol* sym_F8;
    t_symbol* sym_Soprano;
    t_symbol* sym_Mezzo;
    t_symbol* sym_Alto;
    t_symbol* sym_Tenor;
    t_symbol* sym_Barytone;
    t_symbol* sym_Bass;  // 120
    t_symbol* sym_Percussion;
    t_symbol* sym_GF;
    t_symbol* sym_GGF;
    t_symbol* sym_GGFF;
    t_symbol* sym_GFF;
    // Four suffixed G forms are followed by the four F forms in the same order, so an F entry lies
    // 4 after its G counterpart: sym_G15mb is 129 and sym_F15mb is 133.
    t_symbol* sym_G8va;
    t_symbol* sym_G8vb;
    t_symbol* sym_G15ma;
    t_symbol* sym_G15mb;
    t_symbol* sym_F8va;  // 130
    t_symbol* sym_F8vb;
    t_symbol* sym_F15ma;
    t_symbol* sym_F15mb;
    t_symbol* sym_ID;
    t_symbol* sym_domain;
    t_symbol* sym_length;
    t_symbol* sym_insertvoice;
    t_symbol* sym_deletevoice;
    t_symbol* sym_addchord;
    t_symbol* sym_gluechord;  // 140
    t_symbol* sym_midichannels;
    t_symbol* sym_list;
    t_symbol* sym_measureinfo;
    t_symbol* sym_measure;
    t_symbol* sym_measures;
    t_symbol* sym_division;
    t_symbol* sym_subdivision;
    t_symbol* sym_tie;
    t_symbol* sym_ties;
    t_symbol* sym_score2roll;  // 150
    t_symbol* sym_cursor;
    t_symbol* sym_commands;
    t_symbol* sym_play;
    t_symbol* sym_stop;
    t_symbol* sym_pause;
    t_symbol* sym_clefs;
    t_symbol* sym_keys;
    t_symbol* sym_markers;
    t_symbol* sym_marker;
    t_symbol* sym_groups;  // 160
    t_symbol* sym_voicespacing;
    t_symbol* sym_hidevoices;
    t_symbol* sym_addtempo;
    // Add, append and insert each have a singular entry followed directly by its plural, at 164 to
    // 169. For chords the two are apart: sym_addchord is 139 and sym_addchords is 170.
    t_symbol* sym_addmeasure;
    t_symbol* sym_addmeasures;
    t_symbol* sym_appendmeasure;
    t_symbol* sym_appendmeasures;
    t_symbol* sym_insertmeasure;
    t_symbol* sym_insertmeasures;
    t_symbol* sym_addchords;  // 170
    t_symbol* sym_slope;
    t_symbol* sym_representation;
    t_symbol* sym_ysnap;
    t_symbol* sym_zsnap;
    t_symbol* sym_body;
    t_symbol* sym_name;
    t_symbol* sym_type;
    t_symbol* sym_key;
    t_symbol* sym_range;
    t_symbol* sym_pixel;  // 180
    t_symbol* sym_time;
    t_symbol* sym_timepoint;
    t_symbol* sym_voicepixelpos;
    t_symbol* sym_timeatpixel;
    t_symbol* sym_width;
    t_symbol* sym_temporal;
    t_symbol* sym_temporalmode;
    t_symbol* sym_extend;
    t_symbol* sym_relative;
    t_symbol* sym_milliseconds;  // 190
    t_symbol* sym_timepoints;
    // Angle brackets cannot be part of an identifier, so the name says them in words. This is
    // entry 192, distinct from the plain sym_none at 82.
    t_symbol* sym_none_in_angle_brackets;
    t_symbol* sym_legato;
    t_symbol* sym_legatotrim;
    t_symbol* sym_legatoextend;
    t_symbol* sym_glissando;
    t_symbol* sym_glissandotrim;
    t_symbol* sym_glissandoextend;
    t_symbol* sym_voicenames;
    t_symbol* sym_dyn;  // 200
    t_symbol* sym_dynamic;
    t_symbol* sym_lambda;
    t_symbol* sym_tail;
    t_symbol* sym_eraseslot;
    t_symbol* sym_changeslotvalue;
    t_symbol* sym_changeslotitem;
    t_symbol* sym_addslotitem;
    t_symbol* sym_appendslotitem;
    t_symbol* sym_prependslotitem;
    t_symbol* sym_insertslotitem;  // 210
    t_symbol* sym_deleteslotitem;
    t_symbol* sym_addslot;
    t_symbol* sym_addbreakpoint;
    t_symbol* sym_erasebreakpoints;
    t_symbol* sym_widthfactor;
    t_symbol* sym_currentchord;
    // This field and the next differ only in the case of one letter and are two entries, 217 and
    // 218. Code that takes either spelling must compare with both.
    t_symbol* sym_Auto;
    t_symbol* sym_auto;
    t_symbol* sym_domainslope;
    t_symbol* sym_label;  // 220
    t_symbol* sym_shownumber;
    t_symbol* sym_off;
    t_symbol* sym_on;
    t_symbol* sym_barline;
    t_symbol* sym_boxes;
    t_symbol* sym_if;
    t_symbol* sym_singleslotfortiednotes;
    t_symbol* sym_copywhensplit;
    t_symbol* sym_follownotehead;
    t_symbol* sym_default;  // 230
    t_symbol* sym_quantize;
    t_symbol* sym_zrange;
    t_symbol* sym_zslope;
    t_symbol* sym_display;
    t_symbol* sym_lowpass;
    t_symbol* sym_highpass;
    t_symbol* sym_bandpass;
    t_symbol* sym_bandstop;
    t_symbol* sym_peaknotch;
    t_symbol* sym_lowshelf;  // 240
    t_symbol* sym_highshelf;
    t_symbol* sym_resonant;
    t_symbol* sym_allpass;
    t_symbol* sym_point;
    t_symbol* sym_sel;
    t_symbol* sym_unsel;
    t_symbol* sym_subsel;
    t_symbol* sym_selmeasures;
    t_symbol* sym_unselmeasures;
    t_symbol* sym_leveltype;  // 250
    t_symbol* sym_tupletunit;
    t_symbol* sym_tupletdur;
    t_symbol* sym_tupletpregressedratio;
    t_symbol* sym_tupletinfo;
    t_symbol* sym_no_name;
    t_symbol* sym_empty_symbol;
    t_symbol* sym_setinterleaved;
    t_symbol* sym_transpose;
    t_symbol* sym_complement;
    t_symbol* sym_invert;  // 260
    t_symbol* sym_inf;
    t_symbol* sym_error;
    t_symbol* sym_endeditbox;
    t_symbol* sym_frame;
    t_symbol* sym_begin_preset;
    t_symbol* sym_restore_preset;
    t_symbol* sym_end_preset;
    t_symbol* sym_discardgrace;
    t_symbol* sym_discardgracerests;
    t_symbol* sym_trytoavoidgrace;  // 270
    t_symbol* sym_gracedeletethresh;
    t_symbol* sym_1_16;
    t_symbol* sym_1_12;
    t_symbol* sym_vzoom;
    t_symbol* sym_gridperiodms;
    t_symbol* sym_numgridsubdivisions;
    t_symbol* sym_Courier;
    t_symbol* sym_question_mark;
    t_symbol* sym_lock;
    t_symbol* sym_mute;  // 280
    t_symbol* sym_solo;
    t_symbol* sym_background;
    t_symbol* sym_popup;
    t_symbol* sym_linkto;
    t_symbol* sym_rightclick;
    t_symbol* sym_lyrics;
    t_symbol* sym_notecolor;
    t_symbol* sym_dlcolor;
    t_symbol* sym_noteheadadjust;
    t_symbol* sym_noteheadfont;  // 290
    t_symbol* sym_noteheadchar;
    t_symbol* sym_notesize;
    t_symbol* sym_grace;
    // The plural, sym_tempi, is not next to it but at 324, and sym_addtempo is at 163.
    t_symbol* sym_tempo;
    t_symbol* sym_quartertempo;
    t_symbol* sym_figure;
    t_symbol* sym_interp;
    t_symbol* sym_prepad;
    t_symbol* sym_lockrhythmictree;
    t_symbol* sym_clef;  // 300
    t_symbol* sym_mode;
    t_symbol* sym_accpattern;
    t_symbol* sym_midichannel;
    t_symbol* sym_attach;
    t_symbol* sym_voice;
    t_symbol* sym_pim;
    t_symbol* sym_stafflines;
    t_symbol* sym_timesig;
    t_symbol* sym_role;
    t_symbol* sym_loop;  // 310
    t_symbol* sym_flags;
    t_symbol* sym_path;
    t_symbol* sym_painted;
    t_symbol* sym_prev;
    t_symbol* sym_next;
    t_symbol* sym_notes;
    t_symbol* sym_breakpoint;
    t_symbol* sym_chords;
    t_symbol* sym_rests;
    t_symbol* sym_region;  // 320
    t_symbol* sym_scrollbar;
    t_symbol* sym_scrollbars;
    t_symbol* sym_voices;
    t_symbol* sym_tempi;
    t_symbol* sym_slot;
    t_symbol* sym_articulation;
    t_symbol* sym_slur;
    t_symbol* sym_slurs;
    t_symbol* sym_zoom;
    t_symbol* sym_barlines;  // 330
    t_symbol* sym_timesignature;
    t_symbol* sym_timesignatures;
    t_symbol* sym_inspector;
    t_symbol* sym_tails;
    t_symbol* sym_selection;
    t_symbol* sym_group;
    // Entry 337; its plural is 339, with sym_poc between them, so adding 1 to the index does not
    // lead from the singular to the plural here.
    t_symbol* sym_pitch;
    t_symbol* sym_poc;
    t_symbol* sym_pitches;
    t_symbol* sym_rhythmictree;  // 340
    t_symbol* sym_dilationrectangle;
    t_symbol* sym_popupmenu;
    t_symbol* sym_create;
    t_symbol* sym_delete;
    t_symbol* sym_modify;
    t_symbol* sym_position;
    t_symbol* sym_value;
    t_symbol* sym_thresh;
    t_symbol* sym_names;
    t_symbol* sym_usecustomnumber;  // 350
    t_symbol* sym_usecustomboxes;
    t_symbol* sym_number;
    t_symbol* sym_lockwidth;
    t_symbol* sym_separate;
    t_symbol* sym_active;
    t_symbol* sym_openslot;
    t_symbol* sym_sample;
    t_symbol* sym_left;
    t_symbol* sym_right;
    t_symbol* sym_nearest;  // 360
    t_symbol* sym_header;
    t_symbol* sym_height;
    t_symbol* sym_root;
    t_symbol* sym_lumocursors;
    t_symbol* sym_getdomains;
    t_symbol* sym_setdomains;
    t_symbol* sym_reject;
    // The last three entries, 368 to 370, are marker symbols held as separate pointers; matching
    // one of them says nothing about the other two.
    t_symbol* sym_lumo_float64_marker;
    t_symbol* sym_float64_marker_utf8;
    // A new entry belongs after this one, which leaves the indices 0 to 370 as they are. It needs
    // its text at the same position in the vocabulary and the count below raised from 371 to 372.
    t_symbol* sym_float64_marker_macroman;  // 370
} t_llllobj_common_symbols_table;

// One more than the last index, so a loop over the table runs while i is below it; entry 371 would
// already lie past the end of the struct.
#define LLLLOBJ_COMMON_SYMBOLS_COUNT 371
// With 8-byte pointers the struct must take 371 * 8 = 2968 bytes. A field added or removed without
// changing the count stops the build, and so does a member of another size that alters the total.
// Two fields that trade places go unnoticed, since the size stays the same, so the order has to be
// checked by hand against the vocabulary.
static_assert(sizeof(t_llllobj_common_symbols_table) == LLLLOBJ_COMMON_SYMBOLS_COUNT * sizeof(t_symbol*),
              "the table is a plain run of symbol pointers");

// Built once by llllobj_common_symbols_init, read-only afterwards.
extern t_llllobj_common_symbols_table* _llllobj_common_symbols;

// "(", "[", "{" and ")", "]", "}": the same symbols as entries 0 to 5.
extern t_symbol* _open_parentheses_sym[3];
// Index i means the same kind of bracket in both arrays, so a closing symbol can be matched to its
// opening one by index: i = 2 pairs table entries 4 and 5.
extern t_symbol* _closed_parentheses_sym[3];

// A new table with every entry interned; null when the allocation fails.
t_llllobj_common_symbols_table* llllobj_common_symbols_gettable(void);

// Builds the global table: 0 on success, -1 when it could not be allocated.
// A table already built is kept, so calling it again allocates nothing.
long llllobj_common_symbols_init(void);
