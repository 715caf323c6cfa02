// Filters, buffer expressions and silence splitting.
#include "buffers/orvo.filters.h"

#include "foundation/llll_append.h"
#include "math/llll_expr_commons.h"
#include "framework/llll_posting.h"

#include <cmath>
#include <cstring>

namespace {

const double FILTERS_PI = 3.14159265358979323846;

// The buffer's samples under its lock, or null once the failure is posted.
float* filter_lock_or_complain(t_object* x, t_buffer_obj* buffer) {
    float* s = buffer_locksamples(buffer);
    if (!s) object_error(x, "Can't read from buffer");
    return s;
}

// A filter's input (a copy when it runs in place) and its locked destination.
struct filter_io {
    // Both sides hold interleaved frames: channel c of frame n is at n * channels + c, so channel
    // 1 of frame 3 in a stereo buffer is sample 7.
    t_orvo_source in;
    float* out;
    long frames;
    long channels;
};

// Opens the source first and the destination second, so a destination that fails to lock leaves
// one thing to undo, and it is undone here. A caller therefore owes a filter_close only after
// success and can return at once on an error.
t_orvo_err filter_open(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, filter_io* io) {
    t_orvo_err err = orvo_source_open(x, source, dest, &io->in);
    if (err) return err;
    io->channels = io->in.channels;
    io->frames = io->in.frames;
    // A separate destination takes the source's format and frame count before it is locked,
    // because the filter loops write as many frames and channels as the source has. In place, the
    // two already agree.
    if (source != dest) {
        orvo_buffer_copy_format(x, source, dest);
        orvo_buffer_set_size(x, dest, io->frames);
    }
    err = orvo_buffer_lock_for_write(x, dest, io->frames, io->channels, &io->out);
    if (err) orvo_source_close(&io->in);
    return err;
}

// Must follow each successful filter_open, after the last sample is written: it marks the
// destination changed, gives back its lock, and then closes the source view.
void filter_close(t_buffer_obj* dest, filter_io* io) {
    buffer_setdirty(dest);
    buffer_unlocksamples(dest);
    orvo_source_close(&io->in);
}

// The largest absolute sample among the frame's channels, so one loud channel is enough to keep
// the frame from counting as silent. With no channels the result is 0.
float filter_frame_amplitude(const float* frame, long channels) {
    float a = 0;
    for (long c = 0; c < channels; c++)
        if (std::fabs(frame[c]) > a) a = std::fabs(frame[c]);
    return a;
}

}  // namespace

// Runs a one-pole low-pass over each channel; the high-pass is the input minus that low-pass. The
// pole a is the share of the previous output that is kept: near 1 for a low cutoff, near 0 for a
// high one.
t_orvo_err orvo_buffer_onepole(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double cutoff, char highpass) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    // For a cutoff of 1000 at 44100 frames per second the exponent is about -0.142, so a is about
    // 0.867 and a new sample enters with the weight 0.133. The check below comes before
    // filter_open, so a refused cutoff leaves the destination as it was.
    double a = std::exp(-2 * FILTERS_PI * cutoff / orvo_buffer_get_sr(x, source));
    // Only a positive, finite cutoff (at a rate that has a meaning) gives a
    // pole in 0 .. 1; any other pole fills the buffer with inf or NaN.
    if (!(cutoff > 0) || std::isinf(cutoff) || !(a >= 0 && a <= 1)) {
        object_error(x, "Bad cutoff frequency");
        return ORVO_ERR_GENERIC;
    }
    filter_io io;
    t_orvo_err err = filter_open(x, source, dest, &io);
    if (err) return err;
    long C = io.channels;
    for (long c = 0; c < C; c++) {
        // Each channel starts from rest; without this reset the end of one channel would ring into
        // the start of the next.
        float y = 0;
        for (long n = 0; n < io.frames; n++) {
            float in = io.in.samples[n * C + c];
            y = static_cast<float>(in * (1 - a) + y * a);
            // Only the low-pass value is carried to the next frame. Keeping in - y as the state
            // for the high-pass would change the recursion and so the filter.
            io.out[n * C + c] = highpass ? in - y : y;
        }
    }
    filter_close(dest, &io);
    return ORVO_ERR_NONE;
}

// Filters each channel from its last two inputs and last two outputs. The coefficients are used as
// given, so they must already be divided by the leading feedback coefficient, and poles outside
// the unit circle make the output grow.
t_orvo_err orvo_buffer_biquad(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double a0, double a1, double a2,
                              double b1, double b2) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    filter_io io;
    t_orvo_err err = filter_open(x, source, dest, &io);
    if (err) return err;
    long C = io.channels;
    for (long c = 0; c < C; c++) {
        // The samples before the first frame count as 0, for each channel anew.
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (long n = 0; n < io.frames; n++) {
            float in = io.in.samples[n * C + c];
            float y = static_cast<float>(a0 * in + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2);
            io.out[n * C + c] = y;
            // The history shifts oldest first: x2 must take x1 before x1 takes the new input, or
            // both would hold the same sample. The same holds for y2 and y1.
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
        }
    }
    filter_close(dest, &io);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_expr(t_object* x, t_lexpr* expr, t_buffer_obj** sources, long n, t_buffer_obj* dest,
                            e_orvo_normalization_modes normalization) {
    t_orvo_err settled;
    if (orvo_combine_settled(x, sources, n, dest, &settled)) return settled;
    t_orvo_source* views = orvo_sources_new(n);
    if (!views) return ORVO_ERR_GENERIC;
    t_orvo_err err = orvo_sources_open(x, sources, n, dest, views);
    if (!err) {
        // The output is as long as the longest source and as wide as the widest: 100 frames by 2
        // channels with 300 frames by 1 channel give 300 by 2.
        long frames = 0, channels = 0;
        for (long i = 0; i < n; i++) {
            if (views[i].frames > frames) frames = views[i].frames;
            if (views[i].channels > channels) channels = views[i].channels;
        }
        orvo_buffer_set_size_and_numchannels(x, dest, frames, channels);
        float* out = nullptr;
        err = orvo_buffer_lock_for_write(x, dest, frames, channels, &out);
        if (!err) {
            long of = frames, oc = channels;
            std::memset(out, 0, static_cast<size_t>(of * oc) * sizeof(float));
            // Variables past the sources (up to what the expression names) stay
            // empty, so the evaluation reports them missing and the sample is 0.
            long nsrc = n < 255 ? n : 255;
            long nvars = expr && expr->l_numvars > nsrc ? expr->l_numvars : nsrc;
            auto* vars = static_cast<t_hatom*>(sysmem_newptrclear(nvars * static_cast<long>(sizeof(t_hatom))));
            // Working space for one evaluation, allocated once and reused for each sample; the
            // result is read from its first cell.
            auto* stack =
                static_cast<t_hatom*>(sysmem_newptrclear(LEXPR_MAX_LEXEMES * static_cast<long>(sizeof(t_hatom))));
            if (!vars || !stack) err = ORVO_ERR_GENERIC;
            // Without an expression the loop does not run, and the output keeps the silence it was
            // cleared to.
            for (long f = 0; expr && vars && stack && f < of; f++) {
                for (long c = 0; c < oc; c++) {
                    for (long i = 0; i < nsrc; i++) {
                        long sf = views[i].frames, sc = views[i].channels;
                        // Variable i is source i at this frame and channel. Past a source's last
                        // frame or channel it is 0, which is a value, unlike the variables beyond
                        // the sources, which stay empty.
                        hatom_setdouble(&vars[i], f < sf && c < sc ? views[i].samples[f * sc + c] : 0.0);
                    }
                    bool missing = lexpr_eval_upon(expr, vars, stack);
                    out[f * oc + c] = missing ? 0 : static_cast<float>(hatom_getdouble(&stack[0]));
                }
            }
            sysmem_freeptr(vars);
            sysmem_freeptr(stack);
            buffer_setdirty(dest);
            buffer_unlocksamples(dest);
        }
    }
    orvo_sources_free(views, n);
    orvo_buffer_normalize_by_mode(x, dest, normalization,
                                  "Output peak is %.3f, output buffer will be normalized due to overload protection.");
    return err;
}

// Scans once, counting the current run of silent frames; min_silence is a number of frames. Entry
// i of both lists describes the same region, and an end is the first frame after it. A region
// still open after the scan ends at the frame count.
t_orvo_err orvo_buffer_get_split_points_samps_silence(t_object* x, t_buffer_obj* buffer, double threshold,
                                                      double min_silence, t_llll** starts_out, t_llll** ends_out,
                                                      char mode) {
    // The lists are made and handed over before the checks, so the caller has two lists to free on
    // an error too; they are then empty.
    t_llll* starts = llll_get();
    t_llll* ends = llll_get();
    *starts_out = starts;
    *ends_out = ends;
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    float* s = filter_lock_or_complain(x, buffer);
    if (!s) return ORVO_ERR_CANT_READ;
    long F = buffer_getframecount(buffer), C = buffer_getchannelcount(buffer);
    long count = 0;
    if (mode == 0 || mode == 1) {
        // While waiting, the scan looks for the next sound, so silence at the head of the buffer
        // belongs to no region.
        bool waiting = true;
        for (long i = 0; i < F; i++) {
            bool silent = filter_frame_amplitude(s + i * C, C) < threshold;
            if (waiting) {
                if (!silent) {
                    llll_appendlong(starts, i);
                    waiting = false;
                    count = 0;
                } else {
                    count++;
                }
            } else if (!silent) {
                // A pause shorter than min_silence is forgotten once sound returns, and the region
                // goes on across it.
                count = 0;
            } else if (++count >= min_silence) {
                // The end is moved back to the first frame of the silence: with min_silence 3 and
                // silence from frame 10, the count reaches 3 at frame 12 and the end is 12 - 3 + 1
                // = 10.
                llll_appendlong(ends, i - count + 1);
                waiting = true;
            }
        }
    } else if (mode == 2) {
        // inside tells that a silent run is under way, reported that it has lasted long enough to
        // be listed. Both are needed because a run is listed once but may go on for long after.
        bool inside = false, reported = false;
        for (long i = 0; i < F; i++) {
            bool silent = filter_frame_amplitude(s + i * C, C) < threshold;
            if (!inside) {
                if (silent) {
                    inside = true;
                    reported = false;
                    count = 1;
                }
            } else if (!silent) {
                // Only a listed silence gets an end; a shorter one left no start to pair it with.
                if (reported) llll_appendlong(ends, i);
                inside = false;
                count = 0;
            } else {
                count++;
                if (!reported && count >= min_silence) {
                    llll_appendlong(starts, i - count + 1);
                    reported = true;
                }
            }
        }
    }
    while (ends->size < starts->size) llll_appendlong(ends, F);
    llll_print(starts, nullptr, 0, 6, nullptr);
    llll_print(ends, nullptr, 0, 6, nullptr);
    // Each end moves up to the next region's start, and the last to the end of the buffer: starts
    // 100, 500, 1000 in 2000 frames give ends 500, 1000, 2000.
    if (mode == 1) {
        t_llllelem* next_start = starts->head ? starts->head->next : nullptr;
        for (t_llllelem* e = ends->head; e; e = e->next) {
            hatom_setlong(&e->value, next_start ? hatom_getlong(&next_start->value) : F);
            if (next_start) next_start = next_start->next;
        }
    }
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}
