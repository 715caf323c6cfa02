// Gain envelopes, normalisation and fades.
#include "buffers/orvo.fades.h"

#include "values/lumo_math_utilities.h"
#include "buffers/orvo.channels.h"
#include "buffers/orvo.utils.h"

#include <cmath>
#include <cstring>

namespace {

// Multiplies the first n frames by the fade-in and the last m by the fade-out.
void fades_apply(float* s, long frames, long channels, long fade_in, long fade_out, e_orvo_fade_types in_type,
                 e_orvo_fade_types out_type, double in_curve, double out_curve) {
    // The loop ranges are clamped to the buffer, but the positions below still divide by the
    // requested length, so a fade longer than the buffer is cut off rather than squeezed: a
    // fade-in of 100 over 50 frames ends at position 49/100. A length below 1 means no fade, which
    // also keeps the divisions away from zero.
    long n = fade_in < 1 ? 0 : (fade_in > frames ? frames : fade_in);
    long m = fade_out < 1 ? 0 : (fade_out > frames ? frames : fade_out);
    for (long i = 0; i < n; i++) {
        float pos = static_cast<float>(i) / static_cast<float>(fade_in);
        float g = orvo_get_fade_in_factor(in_type, pos, in_curve);
        for (long c = 0; c < channels; c++) s[i * channels + c] *= g;
    }
    // Position counts down to the end, so a linear fade-out of 4 gives 1, 0.75, 0.5, 0.25 and the
    // last frame is not fully silent, while a fade-in of 4 starts at exactly 0. Where the two
    // fades overlap their gains multiply, since this loop scales samples the first one may already
    // have scaled.
    for (long i = frames - m; i < frames; i++) {
        float pos = static_cast<float>(frames - i) / static_cast<float>(fade_out);
        float g = orvo_get_fade_out_factor(out_type, pos, out_curve);
        for (long c = 0; c < channels; c++) s[i * channels + c] *= g;
    }
}

// The buffer's samples under its lock, or null once the failure is posted.
float* fades_lock_or_complain(t_object* x, t_buffer_obj* buffer) {
    // On success the lock stays held and the caller has to release it.
    float* s = buffer_locksamples(buffer);
    if (!s) object_error(x, "Can't read from buffer");
    return s;
}

// Rounds to the nearest frame: 10 ms at 44.1 samples per ms gives 441. A negative time gives zero
// or a negative count, which fades_apply takes as no fade.
long fades_ms_to_frames(long ms, float samples_per_ms) {
    return static_cast<long>(std::roundf(static_cast<float>(ms) * samples_per_ms));
}

// Shared end of both normalisations; measure is the peak or the RMS, and means nothing when
// measured holds an error, so that is tested first.
t_orvo_err fades_normalize_with(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double level, double mix,
                                double measure, t_orvo_err measured) {
    if (measured) return measured;
    // A silent source has no finite gain to reach level. A separate dest still receives the
    // source, although an error is returned.
    if (measure == 0) {
        object_error(x, "Amplitude is zero");
        if (dest != source) orvo_buffer_clone(x, source, dest);
        return ORVO_ERR_ZERO_AMPLITUDE;
    }
    // With level 1 and measure 0.5, mix 1 gives a gain of 2, mix 0.5 gives 1.5 and mix 0 leaves
    // the level unchanged.
    return orvo_buffer_gain(x, source, dest, mix * level / measure + (1 - mix), 0);
}

}  // namespace

t_orvo_err orvo_buffer_gain_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, t_llll* env, char db) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    t_orvo_source in;
    t_orvo_err err = orvo_source_open(x, source, dest, &in);
    if (err) return err;
    long channels = in.channels, frames = in.frames;
    if (dest != source) {
        orvo_buffer_copy_format(x, source, dest);
        orvo_buffer_set_size(x, dest, frames);
    }
    float* out = nullptr;
    err = orvo_buffer_lock_for_write(x, dest, frames, channels, &out);
    // The write lock can fail after the source is open, so the source is closed below on both
    // paths, while dest is marked dirty and unlocked only if it was locked.
    if (!err) {
        t_orvo_envelope_iterator it = orvo_envelope_iterator_create(env, 0, db);
        for (long j = 0; j < frames; j++) {
            // The iterator carries its place from frame to frame, so j has to ascend; one gain
            // serves the whole frame.
            double g = orvo_envelope_iterator_walk_interp(&it, j, frames);
            for (long c = 0; c < channels; c++)
                out[j * channels + c] = static_cast<float>(in.samples[j * channels + c] * g);
        }
        buffer_setdirty(dest);
        buffer_unlocksamples(dest);
    }
    orvo_source_close(&in);
    return err;
}

t_orvo_err orvo_buffer_normalize(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double level, double mix) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    double peak = 0;
    t_orvo_err err = orvo_buffer_get_maxabs(x, source, &peak);
    // The warning does not end the call: the error code goes on to fades_normalize_with, which
    // returns it before looking at peak.
    if (err == ORVO_ERR_EMPTY_BUFFER) object_warn(x, "Empty buffer");
    return fades_normalize_with(x, source, dest, level, mix, peak, err);
}

// Here level is the target RMS, so peaks can pass it: RMS 0.1 with level 0.5 and mix 1 gives a
// gain of 5, taking a peak of 0.3 to 1.5.
t_orvo_err orvo_buffer_normalize_rms(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double level, double mix) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    double rms = 0;
    t_orvo_err err = orvo_buffer_get_rms(x, source, &rms);
    return fades_normalize_with(x, source, dest, level, mix, rms, err);
}

float orvo_get_fade_factor(char direction, e_orvo_fade_types type, double position, double curve) {
    // NaN fails both comparisons of the clamp below and would pass through it, so it is replaced
    // first.
    if (std::isnan(curve)) curve = -1;
    curve = curve < -1 ? -1 : (curve > 1 ? 1 : curve);
    // Fading out negates the slope: a curve of 0.4 becomes -0.4. The linear and sine shapes ignore
    // it.
    double slope = curve * direction;
    switch (type) {
        case ORVO_FADE_LINEAR: return static_cast<float>(position);
        // A quarter sine gives about 0.707 at the midpoint; the squared gains at position and 1 -
        // position sum to 1, which keeps the power even when two such fades cross.
        case ORVO_FADE_SINE: return static_cast<float>(std::sin(1.57079632679489661923 * position));
        case ORVO_FADE_CURVE: return static_cast<float>(rescale_with_slope(position, 0, 1, 0, 1, slope));
        case ORVO_FADE_SCURVE:
            if (position == 0.5) return 0.5f;
            if (position < 0.5) return static_cast<float>(rescale_with_slope(position, 0, 0.5, 0, 0.5, slope));
            // The upper half is the lower half turned about the midpoint, so the factor at 0.75 is
            // 1 minus the factor at 0.25.
            return static_cast<float>(1 - rescale_with_slope(1 - position, 0, 0.5, 0, 0.5, slope));
        // ORVO_FADE_NONE lands here too, so such a fade leaves its frames unchanged whatever its
        // length.
        default: return 1;
    }
}

float orvo_get_fade_in_factor(e_orvo_fade_types type, double position, double curve) {
    return orvo_get_fade_factor(1, type, position, curve);
}

float orvo_get_fade_out_factor(e_orvo_fade_types type, double position, double curve) {
    return orvo_get_fade_factor(-1, type, position, curve);
}

t_orvo_err orvo_buffer_fade_inplace(t_object* x, t_buffer_obj* buffer, long fade_in, long fade_out,
                                    e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve,
                                    double out_curve) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    float* s = fades_lock_or_complain(x, buffer);
    if (!s) return ORVO_ERR_CANT_READ;
    fades_apply(s, buffer_getframecount(buffer), buffer_getchannelcount(buffer), fade_in, fade_out, in_type, out_type,
                in_curve, out_curve);
    buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_fade(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long fade_in, long fade_out,
                            e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve, double out_curve) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    // The path below resizes dest and copies into it, which makes sense only for two distinct
    // buffers.
    if (source == dest)
        return orvo_buffer_fade_inplace(x, source, fade_in, fade_out, in_type, out_type, in_curve, out_curve);
    t_orvo_source in;
    t_orvo_err err = orvo_source_open(x, source, dest, &in);
    if (err) return err;
    long channels = in.channels, frames = in.frames;
    orvo_buffer_set_size_and_numchannels(x, dest, frames, channels);
    float* out = nullptr;
    err = orvo_buffer_lock_for_write(x, dest, frames, channels, &out);
    if (!err) {
        // Copying everything first lets the fades work on dest alone: the source keeps its samples
        // and the frames between the fades arrive unscaled.
        std::memcpy(out, in.samples, static_cast<size_t>(frames * channels) * sizeof(float));
        fades_apply(out, frames, channels, fade_in, fade_out, in_type, out_type, in_curve, out_curve);
        buffer_setdirty(dest);
        buffer_unlocksamples(dest);
    }
    orvo_source_close(&in);
    return err;
}

t_orvo_err orvo_buffer_fade_ms(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long fade_in_ms, long fade_out_ms,
                               e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve,
                               double out_curve) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    // The rate is the source's, in samples per millisecond, so the times refer to the material
    // being faded, whatever rate dest had.
    float rate = static_cast<float>(buffer_getmillisamplerate(source));
    long in = fades_ms_to_frames(fade_in_ms, rate), out = fades_ms_to_frames(fade_out_ms, rate);
    if (source == dest) return orvo_buffer_fade_inplace(x, source, in, out, in_type, out_type, in_curve, out_curve);
    return orvo_buffer_fade(x, source, dest, in, out, in_type, out_type, in_curve, out_curve);
}

t_orvo_err orvo_buffer_fade_ms_inplace(t_object* x, t_buffer_obj* buffer, long fade_in_ms, long fade_out_ms,
                                       e_orvo_fade_types in_type, e_orvo_fade_types out_type, double in_curve,
                                       double out_curve) {
    // Passing the buffer as both source and dest selects the in-place branch.
    return orvo_buffer_fade_ms(x, buffer, buffer, fade_in_ms, fade_out_ms, in_type, out_type, in_curve, out_curve);
}
