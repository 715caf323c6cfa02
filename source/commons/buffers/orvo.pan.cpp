// Panning: gains by position, mode and law, and the three ways of giving the
// position (constant, envelope, control buffer). The gain tables are sized to
// the request, so any number of source and output channels is served.
#include "buffers/orvo.pan.h"

#include "values/lumo_math_utilities.h"
#include "buffers/orvo.utils.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

const double PAN_HALF_PI = 1.57079632679489661923;

// Lets go of what pan_open took once dest is written.
void pan_finish(t_buffer_obj* dest, t_orvo_source* s) {
    buffer_unlocksamples(dest);
    orvo_source_close(s);
}

// Refuses a missing buffer, takes a negative number of outputs as none,
// opens the source (a copy when dest is the same buffer), gives dest its
// format and size and locks it; on failure everything taken is given back.
t_orvo_err pan_open(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long* num_outputs, t_orvo_source* s,
                    float** out) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    if (*num_outputs < 0) *num_outputs = 0;
    long num_out = *num_outputs;
    t_orvo_err err = orvo_source_open(x, source, dest, s);
    if (err) return err;
    if (source != dest) orvo_buffer_copy_format(x, source, dest);
    orvo_buffer_set_size_and_numchannels(x, dest, s->frames, num_out);
    err = orvo_buffer_lock_for_write(x, dest, s->frames, num_out, out);
    if (err) orvo_source_close(s);
    return err;
}

// Room for the position of each source channel in one frame.
double* pan_positions_new(const t_orvo_source& s) {
    return static_cast<double*>(sysmem_newptr((s.channels > 0 ? s.channels : 1) * static_cast<long>(sizeof(double))));
}

struct pan_settings {
    long num_out;
    e_orvo_pan_modes mode;
    e_orvo_pan_laws law;
    double spread;
    char compensate;
};

// One frame panned at position p, added into out; positions has room for
// one value per source channel. Used where the position moves frame by frame.
void pan_frame(const pan_settings& ps, const float* in, long channels, double p, double* positions, float* out) {
    if (channels == 1) {
        for (long k = 0; k < ps.num_out; k++) out[k] += in[0] * orvo_get_pan_factor(k, ps.num_out, p, ps.mode, ps.law);
    } else if (channels > 1 && ps.spread != 0) {
        for (long c = 0; c < channels; c++) positions[c] = multichannel_pan(p, ps.mode, channels, c, ps.spread);
        for (long k = 0; k < ps.num_out; k++) {
            float sum = 0;
            for (long c = 0; c < channels; c++) {
                float g = orvo_get_pan_factor(k, ps.num_out, positions[c], ps.mode, ps.law);
                if (ps.compensate) g /= static_cast<float>(channels);
                sum += in[c] * g;
            }
            out[k] += sum;
        }
    } else if (channels > 1) {
        float sum = 0;
        for (long c = 0; c < channels; c++) sum += in[c];
        if (ps.compensate) sum /= static_cast<float>(channels);
        for (long k = 0; k < ps.num_out; k++) out[k] += sum * orvo_get_pan_factor(k, ps.num_out, p, ps.mode, ps.law);
    }
}

}  // namespace

float orvo_get_pan_factor(long k, long n, double position, e_orvo_pan_modes mode, e_orvo_pan_laws law) {
    if (n <= 1) return 1;
    if (law != ORVO_PAN_LAW_NEAREST && law != ORVO_PAN_LAW_COSINE) return 0;
    if (mode == ORVO_PAN_MODE_LINEAR) {
        double x = position * (n - 1);
        if (law == ORVO_PAN_LAW_NEAREST) return static_cast<double>(k) == std::round(x) ? 1 : 0;
        if (x > k + 1 || x < k - 1) return 0;
        return static_cast<float>(std::cos(std::fabs(x - k) * PAN_HALF_PI));
    }
    if (mode == ORVO_PAN_MODE_CIRCULAR) {
        double x = std::fmod(position * n, static_cast<double>(n));
        if (law == ORVO_PAN_LAW_NEAREST) {
            double nearest = positive_fmod(std::round(x), static_cast<double>(n));
            return static_cast<double>(k) == nearest ? 1 : 0;
        }
        double d = min_circular_dist(x, static_cast<double>(k), static_cast<double>(n));
        return d < 1 ? static_cast<float>(std::cos(PAN_HALF_PI * d)) : 0;
    }
    return 0;
}

double min_circular_dist(double a, double b, double m) {
    a = positive_fmod(a, m);
    b = positive_fmod(b, m);
    double lo = a < b ? a : b;
    double hi = a < b ? b : a;
    double across = std::fabs(lo + m - hi);
    double direct = std::fabs(lo - hi);
    return across < direct ? across : direct;
}

double multichannel_pan(double position, e_orvo_pan_modes mode, long num_channels, long channel, double spread) {
    if (num_channels <= 1) return position;
    double e = (num_channels - 1) / 2.0;
    double u = channel / e - 1;
    if (mode == ORVO_PAN_MODE_LINEAR) {
        double w = position < 1 - position ? position : 1 - position;
        if (w < 0) w = 0;
        return position + u * w * spread;
    }
    if (mode == ORVO_PAN_MODE_CIRCULAR) return positive_fmod(position + u * (e / num_channels) * spread, 1);
    return position;
}

t_orvo_err orvo_buffer_pan1d(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_out, double position,
                             e_orvo_pan_modes mode, e_orvo_pan_laws law, double spread, char compensate) {
    t_orvo_source s;
    float* out = nullptr;
    t_orvo_err err = pan_open(x, source, dest, &num_out, &s, &out);
    if (err) return err;
    long m = s.channels;
    // The gains stay the same for every frame: one row per source channel.
    long rows = m > 1 && spread != 0 ? m : 1;
    // An empty destination holds any number of channels: the table's size is checked.
    bool fits = num_out <= LONG_MAX / static_cast<long>(sizeof(float)) / rows;
    auto* gains = fits ? static_cast<float*>(sysmem_newptr((rows * num_out > 0 ? rows * num_out : 1) *
                                                           static_cast<long>(sizeof(float))))
                       : nullptr;
    if (!gains) {
        pan_finish(dest, &s);
        return ORVO_ERR_GENERIC;
    }
    for (long r = 0; r < rows; r++) {
        double q = rows > 1 ? multichannel_pan(position, mode, m, r, spread) : position;
        for (long k = 0; k < num_out; k++) {
            float g = orvo_get_pan_factor(k, num_out, q, mode, law);
            if (m > 1 && compensate) g /= static_cast<float>(m);
            gains[r * num_out + k] = g;
        }
    }
    std::memset(out, 0, static_cast<size_t>(s.frames * num_out) * sizeof(float));
    for (long f = 0; f < s.frames; f++) {
        const float* in = s.samples + f * m;
        float* o = out + f * num_out;
        if (rows > 1) {
            for (long c = 0; c < m; c++)
                for (long k = 0; k < num_out; k++) o[k] += in[c] * gains[c * num_out + k];
        } else if (m >= 1) {
            float sum = 0;
            for (long c = 0; c < m; c++) sum += in[c];
            for (long k = 0; k < num_out; k++) o[k] = sum * gains[k];
        }
    }
    sysmem_freeptr(gains);
    buffer_setdirty(dest);
    pan_finish(dest, &s);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_pan1d_envelope(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_out, t_llll* env,
                                      e_orvo_pan_modes mode, e_orvo_pan_laws law, double spread, char compensate) {
    t_orvo_source s;
    float* out = nullptr;
    t_orvo_err err = pan_open(x, source, dest, &num_out, &s, &out);
    if (err) return err;
    double* positions = pan_positions_new(s);
    if (positions) {
        pan_settings ps = {num_out, mode, law, spread, compensate};
        t_orvo_envelope_iterator it = orvo_envelope_iterator_create(env, 0, 0);
        std::memset(out, 0, static_cast<size_t>(s.frames * num_out) * sizeof(float));
        for (long f = 0; f < s.frames; f++) {
            double p = orvo_envelope_iterator_walk_interp(&it, f, s.frames);
            pan_frame(ps, s.samples + f * s.channels, s.channels, p, positions, out + f * num_out);
        }
        sysmem_freeptr(positions);
        buffer_setdirty(dest);
    } else {
        err = ORVO_ERR_GENERIC;
    }
    pan_finish(dest, &s);
    return err;
}

t_orvo_err orvo_buffer_pan1d_buffer(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_out,
                                    t_buffer_obj* control, e_orvo_pan_modes mode, e_orvo_pan_laws law, double spread,
                                    char compensate) {
    if (t_orvo_err err = orvo_buffers_check({source, dest, control})) return err;
    // The control is read before dest is resized, since it may be dest; a
    // failed lock is reported once dest is written, where it was always seen.
    t_orvo_source ctl;
    t_orvo_err ctl_err = orvo_source_lock(control, &dest, 1, &ctl);
    if (ctl_err == ORVO_ERR_GENERIC) return ctl_err;
    t_orvo_source s;
    float* out = nullptr;
    t_orvo_err err = pan_open(x, source, dest, &num_out, &s, &out);
    if (err) {
        orvo_source_close(&ctl);
        return err;
    }
    std::memset(out, 0, static_cast<size_t>(s.frames * num_out) * sizeof(float));
    if (ctl_err) {
        object_error(x, "Can't write to buffer");
        err = ORVO_ERR_CANT_WRITE;
    } else {
        double* positions = pan_positions_new(s);
        if (positions && ctl.channels >= 1) {
            pan_settings ps = {num_out, mode, law, spread, compensate};
            long frames = s.frames < ctl.frames ? s.frames : ctl.frames;
            for (long f = 0; f < frames; f++)
                pan_frame(ps, s.samples + f * s.channels, s.channels, ctl.samples[f], positions, out + f * num_out);
        } else if (!positions) {
            err = ORVO_ERR_GENERIC;
        }
        sysmem_freeptr(positions);
        orvo_source_close(&ctl);
    }
    buffer_setdirty(dest);
    pan_finish(dest, &s);
    return err;
}
