// FpuEnvironment: the floating-point unit set as the library computes, for as long as an object
// of it lives on the stack of the thread that computes.
//
//   void Engine::Render(...) {
//       const FpuEnvironment fpu;   // the caller's control words are back when it goes
//       ...                         // double arithmetic as IEEE 754 defines it
//   }
//
// One part of the output is computed in doubles: the effect clock of "YM5!"/"YM6!" playback
// (timer periods, timers, the frame clock, slice lengths), whose every bit decides where an
// event falls. It must come out the same on every machine whatever the calling program has done
// with its FPU, and programs do change it: a program built by MinGW or Delphi runs the x87 at
// 64-bit precision (so doubles computed there are rounded twice), a thread Windows starts runs
// it at 53, a program may choose another rounding mode (fesetround sets the x87's and SSE's) or
// have SSE flush tiny results to zero. So every path into the library that computes such values
// (a player's render and seek, CYmEngine's fills on the host's thread and on the device's, a
// change of rendering mode) holds an FpuEnvironment, which sets
//
//   x87  precision 53 bits, rounding to nearest, every exception masked (control word 0x027F)
//   SSE  rounding to nearest, no flush-to-zero or denormals-are-zero, every exception masked
//
// so that each double operation, on the x87 or in SSE, gives the one correctly rounded result,
// and hands the caller its own control words back when it goes. What the x87 flagged meanwhile
// is cleared (an exception the caller unmasks must not trap in its code for what ours raised);
// SSE's flags are put back as the caller had them. Where the control words already are as
// wanted, nothing is written. Other processors get their <cfenv> default environment for the
// same span; WebAssembly has one rounding mode and nothing to set. Everything else the library
// computes is integer arithmetic, which no FPU setting touches.
#pragma once

#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#define PLINKBOX_FPU_X86 1
#else
#define PLINKBOX_FPU_X86 0
#if !defined(__EMSCRIPTEN__)
#include <cfenv>
#endif
#endif

namespace plinkbox {

class FpuEnvironment {
  public:
#if PLINKBOX_FPU_X86
    static constexpr uint16_t kX87Control = 0x027F;  // masks 0x3F, precision 53 bits, to nearest
    static constexpr uint32_t kSseControl = 0x1F80;  // masks in bits 7-12, to nearest, no FTZ/DAZ

    FpuEnvironment() noexcept {
        asm volatile("fnstcw %0" : "=m"(x87_) : : "memory");
        // Exception masks, precision and rounding control; the reserved bits do not matter.
        setX87_ = (x87_ & 0x0F3F) != (kX87Control & 0x0F3F);
        if (setX87_) asm volatile("fldcw %0" : : "m"(kX87Control) : "memory");
#if defined(__SSE__)
        asm volatile("stmxcsr %0" : "=m"(sse_) : : "memory");
        setSse_ = (sse_ & 0xFFC0) != kSseControl;  // everything but the flags
        if (setSse_) asm volatile("ldmxcsr %0" : : "m"(kSseControl) : "memory");
#endif
    }
    ~FpuEnvironment() {
        if (setX87_) asm volatile("fnclex\n\tfldcw %0" : : "m"(x87_) : "memory");
#if defined(__SSE__)
        if (setSse_) asm volatile("ldmxcsr %0" : : "m"(sse_) : "memory");
#endif
    }
#elif !defined(__EMSCRIPTEN__)
    FpuEnvironment() noexcept {
        set_ = std::fegetenv(&saved_) == 0 && std::fesetenv(FE_DFL_ENV) == 0;
    }
    ~FpuEnvironment() {
        if (set_) std::fesetenv(&saved_);
    }
#else
    FpuEnvironment() noexcept {}
#endif
    FpuEnvironment(const FpuEnvironment&) = delete;
    FpuEnvironment& operator=(const FpuEnvironment&) = delete;

  private:
#if PLINKBOX_FPU_X86
    uint16_t x87_ = 0;
    bool setX87_ = false;
#if defined(__SSE__)
    uint32_t sse_ = 0;
    bool setSse_ = false;
#endif
#elif !defined(__EMSCRIPTEN__)
    std::fenv_t saved_;
    bool set_ = false;
#endif
};

}  // namespace plinkbox
