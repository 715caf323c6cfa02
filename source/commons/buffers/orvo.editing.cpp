// Editing the time axis of a buffer~. Samples are touched only under their
// buffer's lock; a destination that differs from the source is resized by
// message while the source stays locked, and an in-place edit copies the
// samples out and unlocks before it resizes.
#include "buffers/orvo.editing.h"

#include "values/lumo_math_utilities.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

const char* const EDIT_CANT_READ = "Can't read from buffer";
const char* const EDIT_CANT_WRITE = "Can't write to buffer";
const char* const EDIT_SOURCE_EMPTY = "Source buffer is empty!";
const char* const EDIT_START_PAST_END = "Starting crop point comes after the buffer end: empty buffer output.";
const char* const EDIT_END_BEFORE_START =
    "Ending crop point precedes or coincides with starting crop point: empty buffer output.";

// A locked source: its samples and format, read while it is held.
struct edit_source {
    float* samples;
    long frames;
    long channels;
};

bool edit_lock(t_buffer_obj* buffer, edit_source* s) {
    s->samples = buffer_locksamples(buffer);
    s->frames = s->samples ? buffer_getframecount(buffer) : 0;
    s->channels = s->samples ? buffer_getchannelcount(buffer) : 0;
    return s->samples != nullptr;
}

// Locks the buffer, or says that it cannot be read and gives false.
bool edit_lock_or_complain(t_object* x, t_buffer_obj* buffer, edit_source* s) {
    if (edit_lock(buffer, s)) return true;
    object_error(x, EDIT_CANT_READ);
    return false;
}

float* edit_copy_out(const edit_source& s) {
    long n = s.frames * s.channels;
    auto* copy = static_cast<float*>(sysmem_newptr(n > 0 ? n * static_cast<long>(sizeof(float)) : 1));
    if (copy && n > 0) std::memcpy(copy, s.samples, static_cast<size_t>(n) * sizeof(float));
    return copy;
}

void edit_copy_frames(float* dst, const float* src, long from, long count, long channels) {
    if (count > 0) std::memcpy(dst, src + from * channels, static_cast<size_t>(count * channels) * sizeof(float));
}

long edit_clamp(long p, long frames) {
    return p < 0 ? 0 : (p > frames ? frames : p);
}

// Negative positions count from the end, then the result is clamped.
long edit_position(long p, long frames) {
    return edit_clamp(p < 0 ? frames + p : p, frames);
}

// The failed lock of a crop, slice or split source: an empty source gives
// empty outputs and success, any other source a read failure.
t_orvo_err edit_unreadable_source(t_object* x, t_buffer_obj* source, t_buffer_obj** outs, long count) {
    if (buffer_getframecount(source) != 0) {
        object_error(x, EDIT_CANT_READ);
        return ORVO_ERR_CANT_READ;
    }
    object_warn(x, EDIT_SOURCE_EMPTY);
    for (long i = 0; i < count; i++) orvo_buffer_set_size(x, outs[i], 0);
    return ORVO_ERR_NONE;
}

// Writes frames from .. from + count - 1 of an open source into dest, which
// is first given count frames and the source's channel count.
t_orvo_err edit_write_range(t_object* x, const t_orvo_source& s, t_buffer_obj* dest, long from, long count) {
    orvo_buffer_set_size_and_numchannels(x, dest, count, s.channels);
    float* out = nullptr;
    t_orvo_err err = orvo_buffer_lock_for_write(x, dest, count, s.channels, &out);
    if (err) return err;
    edit_copy_frames(out, s.samples, from, count, s.channels);
    buffer_setdirty(dest);
    buffer_unlocksamples(dest);
    return ORVO_ERR_NONE;
}

// Opens a repeat's or shift's source: when dest is another buffer, the
// source's format is copied to it and the source stays locked while dest is
// resized; in place, its samples are copied out first.
t_orvo_err edit_open_reader(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, t_orvo_source* r) {
    t_orvo_err err = orvo_source_open(x, source, dest, r);
    if (!err && source != dest) orvo_buffer_copy_format(x, source, dest);
    return err;
}

// Resizes dest and locks it for writing; when it cannot be written the
// reader is closed and the failure posted.
float* edit_open_dest(t_object* x, t_buffer_obj* dest, long frames, t_orvo_source* r) {
    orvo_buffer_set_size(x, dest, frames);
    float* out = nullptr;
    if (orvo_buffer_lock_for_write(x, dest, frames, r->channels, &out)) orvo_source_close(r);
    return out;
}

float edit_frame_level(const float* frame, long channels) {
    float level = 0;
    for (long c = 0; c < channels; c++) {
        if (std::isnan(frame[c])) return frame[c];
        if (frame[c] > level) level = frame[c];
    }
    return level;
}

long edit_ms_to_frames(double ms, float samples_per_ms) {
    return static_cast<long>(std::round(ms * samples_per_ms));
}

}  // namespace

t_orvo_err orvo_buffer_rev_inplace(t_object* x, t_buffer_obj* buffer) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    edit_source s;
    if (!edit_lock_or_complain(x, buffer, &s)) return ORVO_ERR_CANT_READ;
    // Swapping frames from both ends needs no copy.
    for (long f = 0, g = s.frames - 1; f < g; f++, g--)
        for (long c = 0; c < s.channels; c++) {
            float t = s.samples[f * s.channels + c];
            s.samples[f * s.channels + c] = s.samples[g * s.channels + c];
            s.samples[g * s.channels + c] = t;
        }
    if (s.frames > 0) buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_rot_inplace(t_object* x, t_buffer_obj* buffer, long n) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    edit_source s;
    if (!edit_lock_or_complain(x, buffer, &s)) return ORVO_ERR_CANT_READ;
    t_orvo_err err = ORVO_ERR_NONE;
    if (s.frames > 0) {
        long a = positive_mod(n, s.frames);
        float* copy = edit_copy_out(s);
        if (copy) {
            edit_copy_frames(s.samples, copy, a, s.frames - a, s.channels);
            edit_copy_frames(s.samples + (s.frames - a) * s.channels, copy, 0, a, s.channels);
            sysmem_freeptr(copy);
            buffer_setdirty(buffer);
        } else {
            err = ORVO_ERR_GENERIC;
        }
    }
    buffer_unlocksamples(buffer);
    return err;
}

t_orvo_err orvo_buffer_fill_inplace(t_object* x, t_buffer_obj* buffer, float value) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    edit_source s;
    if (!edit_lock_or_complain(x, buffer, &s)) return ORVO_ERR_CANT_READ;
    for (long i = 0; i < s.frames * s.channels; i++) s.samples[i] = value;
    if (s.frames > 0) buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_crop(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long start, long end) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    // Cropping a buffer into itself reads the positions as into any other.
    t_orvo_source s;
    if (orvo_source_lock(source, &dest, 1, &s)) return edit_unreadable_source(x, source, &dest, 1);
    start = edit_position(start, s.frames);
    end = edit_position(end, s.frames);
    t_orvo_err err = ORVO_ERR_NONE;
    if (start == s.frames) {
        object_warn(x, EDIT_START_PAST_END);
        orvo_buffer_set_size(x, dest, 0);
    } else if (start < end) {
        err = edit_write_range(x, s, dest, start, end - start);
    } else {
        object_warn(x, EDIT_END_BEFORE_START);
        orvo_buffer_set_size(x, dest, 0);
    }
    orvo_source_close(&s);
    return err;
}

t_orvo_err orvo_buffer_crop_inplace(t_object* x, t_buffer_obj* buffer, long start, long end) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    edit_source s;
    if (!edit_lock(buffer, &s)) return edit_unreadable_source(x, buffer, &buffer, 1);
    start = edit_clamp(start < 0 ? 0 : start, s.frames);
    end = edit_clamp(end < 0 ? s.frames : end, s.frames);
    if (start == s.frames || start >= end) {
        buffer_unlocksamples(buffer);
        object_warn(x, start == s.frames ? EDIT_START_PAST_END : EDIT_END_BEFORE_START);
        orvo_buffer_set_size(x, buffer, 0);
        return ORVO_ERR_NONE;
    }
    long count = end - start;
    auto* kept = static_cast<float*>(sysmem_newptr(count * s.channels * static_cast<long>(sizeof(float))));
    if (!kept) {
        buffer_unlocksamples(buffer);
        return ORVO_ERR_GENERIC;
    }
    edit_copy_frames(kept, s.samples, start, count, s.channels);
    buffer_unlocksamples(buffer);
    orvo_buffer_set_size(x, buffer, count);
    float* out = nullptr;
    t_orvo_err err = orvo_buffer_lock_for_write(x, buffer, count, s.channels, &out);
    if (err) {
        sysmem_freeptr(kept);
        return err;
    }
    edit_copy_frames(out, kept, 0, count, s.channels);
    buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    sysmem_freeptr(kept);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_crop_ms(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double start_ms, double end_ms) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    float rate = static_cast<float>(buffer_getmillisamplerate(source));
    return orvo_buffer_crop(x, source, dest, edit_ms_to_frames(start_ms, rate), edit_ms_to_frames(end_ms, rate));
}

t_orvo_err orvo_buffer_crop_ms_inplace(t_object* x, t_buffer_obj* buffer, double start_ms, double end_ms) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    float rate = static_cast<float>(buffer_getmillisamplerate(buffer));
    return orvo_buffer_crop_inplace(x, buffer, edit_ms_to_frames(start_ms, rate), edit_ms_to_frames(end_ms, rate));
}

t_orvo_err orvo_buffer_slice(t_object* x, t_buffer_obj* source, t_buffer_obj* left, t_buffer_obj* right,
                             long position) {
    if (t_orvo_err err = orvo_buffers_check({source, left, right})) return err;
    t_buffer_obj* outs[2] = {left, right};
    t_orvo_source s;
    t_orvo_err opened = orvo_source_lock(source, outs, 2, &s);
    if (opened == ORVO_ERR_CANT_READ) return edit_unreadable_source(x, source, outs, 2);
    if (opened) return opened;
    long p = edit_position(position, s.frames);
    t_orvo_err err = ORVO_ERR_NONE;
    if (p == 0) {
        err = orvo_buffer_clone(x, source, right);
        orvo_buffer_set_size(x, left, 0);
    } else if (p == s.frames) {
        err = orvo_buffer_clone(x, source, left);
        orvo_buffer_set_size(x, right, 0);
    } else {
        // The clones give both outputs the source's rate before they are cut;
        // an output its clone could not write (and has said so) is not tried again.
        t_orvo_err left_err = orvo_buffer_clone(x, source, left);
        t_orvo_err right_err = orvo_buffer_clone(x, source, right);
        if (left_err != ORVO_ERR_CANT_WRITE) left_err = edit_write_range(x, s, left, 0, p);
        if (right_err != ORVO_ERR_CANT_WRITE) right_err = edit_write_range(x, s, right, p, s.frames - p);
        err = right_err ? right_err : left_err;
    }
    orvo_source_close(&s);
    return err;
}

t_orvo_err orvo_buffer_split(t_object* x, t_buffer_obj* source, t_buffer_obj** outs, const long* starts,
                             const long* ends, long count) {
    if (count < 1) {
        object_error(x, "There are no output segments");
        return ORVO_ERR_GENERIC;
    }
    if (orvo_buffers_check({source}) || orvo_buffer_array_check(count, outs)) return ORVO_ERR_NO_BUFFER;
    t_orvo_source s;
    t_orvo_err opened = orvo_source_lock(source, outs, count, &s);
    if (opened == ORVO_ERR_CANT_READ) return edit_unreadable_source(x, source, outs, count);
    if (opened) return opened;
    t_orvo_err err = ORVO_ERR_NONE;
    for (long i = 0; i < count; i++) {
        long a = edit_position(starts[i], s.frames);
        long b = edit_position(ends[i], s.frames);
        if (b < a) {
            long t = a;
            a = b;
            b = t;
        }
        if (a == b) {
            orvo_buffer_set_size(x, outs[i], 0);
            continue;
        }
        orvo_buffer_copy_format(x, source, outs[i]);
        if (edit_write_range(x, s, outs[i], a, b - a)) err = ORVO_ERR_CANT_WRITE;
    }
    orvo_source_close(&s);
    return err;
}

t_orvo_err orvo_buffer_repeat(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long n) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    t_orvo_source s;
    t_orvo_err err = edit_open_reader(x, source, dest, &s);
    if (err) return err;
    if (n < 0) n = 0;
    float* out = edit_open_dest(x, dest, n, &s);
    if (!out) return ORVO_ERR_CANT_WRITE;
    for (long f = 0; s.frames > 0 && f < n; f += s.frames) {
        long count = n - f < s.frames ? n - f : s.frames;
        std::memcpy(out + f * s.channels, s.samples, static_cast<size_t>(count * s.channels) * sizeof(float));
    }
    buffer_setdirty(dest);
    buffer_unlocksamples(dest);
    orvo_source_close(&s);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_repeat_times(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double times) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    double frames = std::ceil(times * static_cast<double>(orvo_buffer_get_size_samps(x, source)));
    // A count that is not a number or does not fit gives an empty repeat.
    long n = frames >= 0 && frames < 9.0e18 ? static_cast<long>(frames) : 0;
    return orvo_buffer_repeat(x, source, dest, n);
}

t_orvo_err orvo_buffer_shift(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long n) {
    // Dropping -n frames keeps the rest up to the source's end (an end past
    // it is clamped to it), into another buffer as in place.
    if (n < 0) return orvo_buffer_crop(x, source, dest, n == LONG_MIN ? LONG_MAX : -n, LONG_MAX);
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    t_orvo_source s;
    t_orvo_err err = edit_open_reader(x, source, dest, &s);
    if (err) return err;
    // No buffer holds more frames than a long counts: such a shift is a size
    // the host cannot give.
    if (n > LONG_MAX - s.frames) {
        orvo_source_close(&s);
        object_error(x, EDIT_CANT_WRITE);
        return ORVO_ERR_CANT_WRITE;
    }
    float* out = edit_open_dest(x, dest, n + s.frames, &s);
    if (!out) return ORVO_ERR_CANT_WRITE;
    std::memset(out, 0, static_cast<size_t>(n * s.channels) * sizeof(float));
    edit_copy_frames(out + n * s.channels, s.samples, 0, s.frames, s.channels);
    buffer_setdirty(dest);
    buffer_unlocksamples(dest);
    orvo_source_close(&s);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_trim(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double threshold, char trim_start,
                            char trim_end) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    if (threshold < 0 && dest != source) return orvo_buffer_clone(x, source, dest);
    edit_source s;
    if (!edit_lock_or_complain(x, source, &s)) return ORVO_ERR_CANT_READ;
    long first = 0, last = s.frames - 1;
    if (trim_start) {
        first = s.frames;
        for (long f = 0; f < s.frames; f++)
            if (edit_frame_level(s.samples + f * s.channels, s.channels) > threshold) {
                first = f;
                break;
            }
    }
    if (trim_end) {
        last = -1;
        for (long f = s.frames - 1; f >= 0; f--)
            if (edit_frame_level(s.samples + f * s.channels, s.channels) > threshold) {
                last = f;
                break;
            }
    }
    long frames = s.frames;
    buffer_unlocksamples(source);
    if (first > 0 || last < frames - 1) return orvo_buffer_crop(x, source, dest, first, last + 1);
    if (dest != source) return orvo_buffer_clone(x, source, dest);
    return ORVO_ERR_NONE;
}
