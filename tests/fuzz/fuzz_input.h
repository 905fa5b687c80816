// Reads a fuzz input front to back as little-endian numbers and bytes. Past
// the end every read gives zeros, so any input, however short, is a whole case
// and the seed files can be written by hand.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace ostrel_fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | (static_cast<uint32_t>(U16()) << 16);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }

    // A string of up to 255 bytes, its length first.
    std::string Text() {
        const size_t length = Byte();
        std::string text;
        while (text.size() < length && at_ < size_) text += static_cast<char>(Byte());
        return text;
    }

    // What has not been read.
    const uint8_t* rest() const { return data_ + at_; }
    size_t rest_size() const { return size_ - at_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace ostrel_fuzz
