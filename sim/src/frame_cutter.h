// Cuts a received byte stream into fixed-size frames. With a start byte, bytes that arrive
// while no frame is open and are not that byte are skipped (and counted).
// Thread rules: one reader thread calls Feed and Reset; Skipped() may be read from any thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pvxsim {

class FrameCutter {
  public:
    static constexpr int kAnyStart = -1;

    explicit FrameCutter(size_t frame_size, int start_byte = kAnyStart)
        : frame_size_(frame_size), start_byte_(start_byte) {}

    // Calls on_frame(frame_bytes) for every frame these n bytes complete.
    template <class OnFrame>
    void Feed(const uint8_t* data, size_t n, OnFrame&& on_frame) {
        for (size_t i = 0; i < n; ++i) {
            if (partial_.empty() && start_byte_ != kAnyStart && data[i] != start_byte_) {
                skipped_.fetch_add(1);
                continue;
            }
            partial_.push_back(data[i]);
            if (partial_.size() == frame_size_) {
                on_frame(partial_.data());
                partial_.clear();
            }
        }
    }
    // Drops the bytes of an incomplete frame.
    void Reset() { partial_.clear(); }
    size_t FrameSize() const { return frame_size_; }
    uint64_t Skipped() const { return skipped_.load(); }

  private:
    const size_t frame_size_;
    const int start_byte_;
    std::vector<uint8_t> partial_;
    std::atomic<uint64_t> skipped_{0};
};

}  // namespace pvxsim
