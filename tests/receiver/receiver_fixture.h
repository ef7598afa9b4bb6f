#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/receiver/receiver_process.h"
#include "tests/support/temp_dir.h"

namespace quillmere::testing {

// The real receiver program on an ephemeral loopback port, with a data folder of its own;
// stopped with SIGINT at the end, which must end it cleanly.
class ReceiverFixture : public ::testing::Test {
  protected:
    // Starts it with "--listen 127.0.0.1:0 --data FOLDER" and the extra arguments.
    void start(const std::vector<std::string>& extra = {});
    void TearDown() override;

    // The pictures in the data folder.
    std::size_t stored_count() const;
    // The receiver's resident memory now, from /proc.
    std::size_t resident_bytes() const;

    TempDir temp_;
    std::unique_ptr<ReceiverProcess> receiver_;
    std::string base_;
    int port_ = 0;
};

}  // namespace quillmere::testing
