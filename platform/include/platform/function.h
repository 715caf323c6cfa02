// Function objects that function values point to. They come from outside
// the system, which only ever calls retain and release (the third and the
// fourth operation of the interface); the first two stay unused.
#pragma once

#include "platform/object.h"

class __attribute__((visibility("default"))) t_function {
public:
    virtual const char* name() const = 0;
    virtual long arity() const = 0;
    virtual void retain() = 0;
    virtual void release() = 0;

protected:
    virtual ~t_function() = default;
};

// A function object for tests: counts its references and reports its
// destruction through a flag that outlives it. It starts with one
// reference, the creator's; the release that drops the last one destroys it.
class __attribute__((visibility("default"))) t_counted_function : public t_function {
public:
    // *destroyed (when given) is set to true when the object is destroyed.
    explicit t_counted_function(bool* destroyed = nullptr, long arity = 1);
    const char* name() const override;
    long arity() const override;
    void retain() override;
    void release() override;
    long refcount() const;

protected:
    ~t_counted_function() override;

private:
    int32_t count_;
    long arity_;
    bool* destroyed_;
};

// The number of counted function objects alive now (a balance counter).
PLATFORM_API long platform_counted_functions_alive(void);
