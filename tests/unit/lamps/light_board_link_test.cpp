// The light-board send queues: a full queue drops newer requests and counts them per board.
#include <gtest/gtest.h>

#include "lamps/light_board_link.h"

namespace {

TEST(LightBoardQueues, RequestsBeyondAFullQueueAreDroppedAndCounted) {
    pvx::LightBoardLink link;
    const pvx::Frame frame(2, 2);
    const size_t extra = 44;
    for (size_t i = 0; i < pvx::kMaxQueuedRequests + extra; ++i) link.QueueLightFrame(1, frame);
    link.QueueDioFrame(1, frame);  // the other queues still have room
    EXPECT_EQ(link.PendingRequests(), static_cast<int32_t>(pvx::kMaxQueuedRequests) + 1);
    EXPECT_EQ(link.DroppedRequests(1), extra);
    EXPECT_EQ(link.DroppedRequests(0), 0u);
    link.QueueLightFrame(7, frame);  // no such board: neither queued nor counted
    EXPECT_EQ(link.PendingRequests(), static_cast<int32_t>(pvx::kMaxQueuedRequests) + 1);
}

}  // namespace
