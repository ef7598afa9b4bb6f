#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmere::receiver {

class MemoryBudget;

// Bytes taken from a budget, given back when the share is destroyed.
class BudgetShare {
  public:
    BudgetShare() = default;
    BudgetShare(BudgetShare&& other) noexcept = default;
    BudgetShare& operator=(BudgetShare&& other) noexcept;
    ~BudgetShare();

  private:
    friend class MemoryBudget;
    BudgetShare(std::shared_ptr<MemoryBudget> budget, std::uint64_t bytes);
    void give_back();

    std::shared_ptr<MemoryBudget> budget_;
    std::uint64_t bytes_ = 0;
};

// What the requests in flight may hold in memory together. A request takes what it may come to
// hold before it reads its body, so the sum never goes over the budget whatever the clients
// send. Safe to use from any thread.
class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
  public:
    static std::shared_ptr<MemoryBudget> create(std::uint64_t total);

    // None when the bytes do not fit now.
    std::optional<BudgetShare> take(std::uint64_t bytes);
    std::uint64_t total() const { return total_; }

  private:
    friend class BudgetShare;
    explicit MemoryBudget(std::uint64_t total) : total_(total) {}
    void give_back(std::uint64_t bytes);

    const std::uint64_t total_;
    std::mutex mutex_;
    std::uint64_t taken_ = 0;
};

}  // namespace quillmere::receiver
