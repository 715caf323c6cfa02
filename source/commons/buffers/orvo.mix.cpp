// Mixing and concatenation. The sources stay locked while the destination is
// resized and written (a source that is the destination is read from a copy
// taken first); a source that fails to lock ends the operation with the
// sources taken so far given back.
#include "buffers/orvo.mix.h"

#include "buffers/orvo.channels.h"
#include "buffers/orvo.utils.h"

#include <climits>
#include <cstring>

namespace {

// Gives dest its new format and locks it cleared to silence; null, with the
// failure posted, when it cannot be written.
float* mix_open_dest(t_object* x, t_buffer_obj* dest, long frames, long channels) {
    // The size must be set before the lock, so that the samples locked are those of the new
    // format. After success the caller has to mark the buffer changed and unlock it.
    orvo_buffer_set_size_and_numchannels(x, dest, frames, channels);
    float* out = nullptr;
    if (orvo_buffer_lock_for_write(x, dest, frames, channels, &out)) return nullptr;
    // The callers add their sources to what is there, so anything but silence would end up in the
    // result.
    std::memset(out, 0, static_cast<size_t>(frames * (channels > 0 ? channels : 0)) * sizeof(float));
    return out;
}

// The mix's length: the latest end of a source at its offset. An end past
// the largest frame count is refused (posted) rather than wrapped around.
bool mix_length(t_object* x, const t_orvo_source* views, long n, const long* offsets, long* length) {
    *length = 0;
    // A negative offset counts as 0. Sources of 1000 frames at offset 0 and 400 at offset 900 give
    // 1300.
    for (long i = 0; i < n; i++) {
        long offset = offsets && offsets[i] > 0 ? offsets[i] : 0;
        long frames = views[i].frames;
        // Compared by subtraction, since the sum offset + frames is what could overflow.
        if (offset > LONG_MAX - frames) {
            object_error(x, "Offset %ld is too large", offset);
            return false;
        }
        if (frames + offset > *length) *length = frames + offset;
    }
    return true;
}

// A cross-fade's frames: half the asked length, no more than half of either
// segment it joins; a negative length asks for no fade.
long mix_fade_frames(long asked, long own, long other) {
    // For asked 1000, own 800 and other 600 the candidates are 500, 400 and 300, and the result is
    // 300. Because a fade never exceeds half of its own segment, the fade-in and fade-out of one
    // segment cannot overlap.
    long a = asked > 0 ? asked / 2 : 0, b = own / 2, c = other / 2;
    return a < b ? (a < c ? a : c) : (b < c ? b : c);
}

}  // namespace

// The peak is measured only in overload mode. A peak of exactly 1 is left alone, an empty buffer
// brings a warning, and the mode for never normalising does nothing.
void orvo_buffer_normalize_by_mode(t_object* x, t_buffer_obj* dest, e_orvo_normalization_modes mode,
                                   const char* overload_text) {
    if (mode == ORVO_NORMALIZATION_ALWAYS) {
        orvo_buffer_normalize_inplace(x, dest, 1.0);
    } else if (mode == ORVO_NORMALIZATION_OVERLOAD_ONLY) {
        double peak = 0;
        t_orvo_err err = orvo_buffer_get_maxabs(x, dest, &peak);
        if (err == ORVO_ERR_EMPTY_BUFFER) object_warn(x, "Empty buffer");
        if (!err && peak > 1) {
            object_warn(x, overload_text, peak);
            orvo_buffer_normalize_inplace(x, dest, 1.0);
        }
    }
}

// Adds each source, scaled by its gain, into a cleared destination at its offset. The sources are
// opened before the destination is resized, because the destination may itself be one of them.
t_orvo_err orvo_buffer_mix(t_object* x, t_buffer_obj** sources, long n, t_buffer_obj* dest, t_llll* gains,
                           const long* offsets, e_orvo_normalization_modes normalization) {
    t_orvo_err settled;
    if (orvo_combine_settled(x, sources, n, dest, &settled)) return settled;
    t_orvo_source* views = orvo_sources_new(n);
    if (!views) return ORVO_ERR_GENERIC;
    t_orvo_err err = orvo_sources_open(x, sources, n, dest, views);
    if (!err) {
        // The first source alone sets the channel count: further channels of later sources are
        // dropped, and a source with fewer channels leaves the remaining ones untouched.
        long channels = views[0].channels;
        long length = 0;
        if (!mix_length(x, views, n, offsets, &length)) {
            // Nothing was written: no normalisation of the untouched destination.
            orvo_sources_free(views, n);
            return ORVO_ERR_GENERIC;
        }
        float* out = mix_open_dest(x, dest, length, channels);
        if (!out) {
            err = ORVO_ERR_CANT_WRITE;
        } else {
            t_llllelem* gain = gains ? gains->head : nullptr;
            for (long i = 0; i < n; i++) {
                long offset = offsets && offsets[i] > 0 ? offsets[i] : 0;
                long frames = views[i].frames, sc = views[i].channels;
                long nc = sc < channels ? sc : channels;
                // A new iterator for each source, so an envelope starts again at the source's
                // first frame and is stretched over that source's own length, not over the whole
                // mix.
                t_orvo_envelope_iterator it = orvo_envelope_iterator_create_from_llllelem(gain, 1, 0);
                for (long j = 0; j < frames && j + offset < length; j++) {
                    double g = orvo_envelope_iterator_walk_interp(&it, j, frames);
                    float* o = out + (j + offset) * channels;
                    for (long c = 0; c < nc; c++) o[c] = static_cast<float>(o[c] + views[i].samples[j * sc + c] * g);
                }
                // The walk through the gains stops at the last element, which then serves the
                // sources left: gains 0.5 and 0.8 for four sources are used as 0.5, 0.8, 0.8, 0.8.
                if (gain && gain->next) gain = gain->next;
            }
            buffer_setdirty(dest);
            buffer_unlocksamples(dest);
        }
    }
    orvo_sources_free(views, n);
    orvo_buffer_normalize_by_mode(x, dest, normalization,
                                  "Mixdown peak is %.3f, output buffer will be normalized due to overload protection.");
    return err;
}

// Turns the lists into arrays for orvo_buffer_mix. An element that is not an object becomes a null
// entry, so the positions still match those of the gains and offsets.
t_orvo_err orvo_buffer_mix_from_llll(t_object* x, t_llll* sources, t_buffer_obj* dest, t_llll* gains, t_llll* offsets,
                                     e_orvo_normalization_modes normalization) {
    long n = sources ? static_cast<long>(sources->size) : 0;
    if (n == 0) return orvo_buffer_pack(x, 0, nullptr, dest);
    auto* array = static_cast<t_buffer_obj**>(sysmem_newptr(n * static_cast<long>(sizeof(t_buffer_obj*))));
    // Cleared, so sources beyond the end of the offsets list start at 0. Offsets beyond the last
    // source are ignored.
    auto* offs = static_cast<long*>(sysmem_newptrclear(n * static_cast<long>(sizeof(long))));
    t_orvo_err err = ORVO_ERR_GENERIC;
    if (array && offs) {
        long i = 0;
        for (t_llllelem* e = sources->head; e; e = e->next, i++)
            array[i] =
                hatom_gettype(&e->value) == H_OBJ ? static_cast<t_buffer_obj*>(hatom_getobj(&e->value)) : nullptr;
        i = 0;
        for (t_llllelem* e = offsets ? offsets->head : nullptr; e && i < n; e = e->next, i++)
            offs[i] = static_cast<long>(hatom_getlong(&e->value));
        err = orvo_buffer_mix(x, array, n, dest, gains, offs, normalization);
    }
    sysmem_freeptr(array);
    sysmem_freeptr(offs);
    return err;
}

// Lays the segments end to end, each moved back over its predecessor's fade-out, and sums the
// overlap. fade_in and fade_out hold one entry per source, but the first fade-in and last fade-out
// are read only with outer_fades.
t_orvo_err orvo_buffer_concat(t_object* x, t_buffer_obj** sources, long n, t_buffer_obj* dest, const long* fade_out,
                              const long* fade_in, char outer_fades, e_orvo_fade_types type, double curve) {
    t_orvo_err settled;
    if (orvo_combine_settled(x, sources, n, dest, &settled)) return settled;
    // A single source has no joint, so it is either faded at its outer ends or copied.
    if (n == 1) {
        if (outer_fades)
            return orvo_buffer_fade(x, sources[0], dest, fade_in[0], fade_out[0], type, type, curve, curve);
        return orvo_buffer_clone(x, sources[0], dest);
    }
    // One block: lengths, starts, fade-in and fade-out frames.
    t_orvo_source* views = orvo_sources_new(n);
    auto* info = static_cast<long*>(sysmem_newptrclear(4 * n * static_cast<long>(sizeof(long))));
    if (!views || !info) {
        // Nothing has been opened yet, so freeing the two blocks is enough.
        sysmem_freeptr(views);
        sysmem_freeptr(info);
        return ORVO_ERR_GENERIC;
    }
    long *len = info, *start = info + n, *fin = info + 2 * n, *fout = info + 3 * n;
    t_orvo_err err = orvo_sources_open(x, sources, n, dest, views);
    if (!err) {
        for (long j = 0; j < n; j++) len[j] = views[j].frames;
        // An outer fade is bounded by its own segment alone.
        for (long j = 0; j < n; j++) {
            if (j == 0)
                fin[j] = outer_fades ? mix_fade_frames(fade_in[j], len[j], len[j]) : 0;
            else
                fin[j] = mix_fade_frames(fade_in[j], len[j], len[j - 1]);
            if (j == n - 1)
                fout[j] = outer_fades ? mix_fade_frames(fade_out[j], len[j], len[j]) : 0;
            else
                fout[j] = mix_fade_frames(fade_out[j], len[j], len[j + 1]);
        }
        // The overlap is the fade-out of the earlier segment. With lengths 1000 and 600 and 400
        // asked for, the fade-out is min(200, 500, 300) = 200, so the second segment starts at 800
        // and the output has 1400 frames. No fade exceeds half of a segment it joins, so at most
        // two segments sound at once.
        for (long j = 0; j < n; j++) start[j] = j == 0 ? 0 : start[j - 1] + len[j - 1] - fout[j - 1];
        long oc = views[0].channels;
        long out_frames = start[n - 1] + len[n - 1];
        float* out = mix_open_dest(x, dest, out_frames, oc);
        if (!out) {
            err = ORVO_ERR_CANT_WRITE;
        } else {
            // The fade factors run from d = 0, where the fade-in has position 0, to the last
            // frame, where the fade-out has position 1 / fout. When a fade has no frames its test
            // fails, so there is no division by zero.
            for (long j = 0; j < n; j++) {
                long sc = views[j].channels;
                long nc = sc < oc ? sc : oc;
                long end = start[j] + len[j];
                for (long k = start[j]; k < end && k < out_frames; k++) {
                    long d = k - start[j];
                    float g = 1;
                    if (d < fin[j])
                        g = orvo_get_fade_in_factor(type, static_cast<float>(d) / static_cast<float>(fin[j]), curve);
                    else if (k >= end - fout[j])
                        g = orvo_get_fade_out_factor(type, static_cast<float>(end - k) / static_cast<float>(fout[j]),
                                                     curve);
                    // Added rather than assigned, because in an overlap the earlier segment's tail
                    // is already there.
                    for (long c = 0; c < nc; c++) out[k * oc + c] += views[j].samples[d * sc + c] * g;
                }
            }
            buffer_setdirty(dest);
            buffer_unlocksamples(dest);
        }
    }
    // The source views are given back only now, after the last sample has been read.
    orvo_sources_free(views, n);
    sysmem_freeptr(info);
    return err;
}
