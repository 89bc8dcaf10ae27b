// What every target shares: reading choices off the end of the input, and a
// check that stops the run loudly, so libFuzzer records the input.
#ifndef KAIMAGE_FUZZ_FUZZINPUT_H
#define KAIMAGE_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken promise of the library is a crash like any other.
#define FUZZ_CHECK(cond)                                                          \
    do {                                                                          \
        if (!(cond)) {                                                            \
            std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__,      \
                         __LINE__, #cond);                                        \
            std::abort();                                                         \
        }                                                                         \
    } while (0)

// Every result the library documents: 0 to 6.
#define FUZZ_CHECK_CODE(rc) FUZZ_CHECK((rc) >= 0 && (rc) <= 6)

// Choices come off the end of the input and the rest is the payload, so a
// seed is a real file with a few bytes appended, and a mutated choice leaves
// the file as it was.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next n bytes from the end, as an unsigned value; 0 once they run out.
    uint32_t Take(int nBytes) {
        uint32_t v = 0;
        for (int i = 0; i < nBytes && m_size > 0; ++i) {
            v = (v << 8) | m_data[--m_size];
        }
        return v;
    }
    uint32_t TakeInRange(uint32_t lo, uint32_t hi) {  // both inclusive
        const uint32_t span = hi - lo + 1;
        const uint32_t v = Take(span > 0xFFFF ? 4 : span > 0xFF ? 2 : 1);
        return span == 0 ? v : lo + v % span;
    }

    const uint8_t* Data() const { return m_data; }
    int Size() const { return static_cast<int>(m_size > 0x7FFFFFFF ? 0x7FFFFFFF : m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// An exact-size heap copy, so the sanitizers see a read one byte past the
// end; the fuzzer's own buffer may have slack behind it.
class ExactBuffer {
public:
    explicit ExactBuffer(size_t n) : m_p(static_cast<uint8_t*>(std::malloc(n ? n : 1))), m_n(n) {}
    ExactBuffer(const uint8_t* src, size_t n) : ExactBuffer(n) {
        for (size_t i = 0; i < n; ++i) m_p[i] = src[i];
    }
    ~ExactBuffer() { std::free(m_p); }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    uint8_t* Get() const { return m_p; }
    size_t Size() const { return m_n; }

private:
    uint8_t* m_p;
    size_t m_n;
};

#endif  // KAIMAGE_FUZZ_FUZZINPUT_H
