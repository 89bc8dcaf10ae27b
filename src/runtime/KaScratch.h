// Working memory of one call beyond the caller's pixels, freed on every path.
#ifndef KAIMAGE_SRC_RUNTIME_KASCRATCH_H
#define KAIMAGE_SRC_RUNTIME_KASCRATCH_H

#include <cstdint>
#include <cstdlib>

namespace ka {

class Scratch {
public:
    // Null for 0 bytes, more than a 32-bit count, or a failed allocation.
    explicit Scratch(int64_t bytes)
        : mBytes(bytes > 0 && bytes <= INT32_MAX
                     ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)))
                     : nullptr) {}
    ~Scratch() { std::free(mBytes); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* get() const { return mBytes; }

private:
    uint8_t* const mBytes;
};

}  // namespace ka

#endif  // KAIMAGE_SRC_RUNTIME_KASCRATCH_H
