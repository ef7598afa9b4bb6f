#include "receiver/memory_budget.h"

namespace quillmere::receiver {

BudgetShare::BudgetShare(std::shared_ptr<MemoryBudget> budget, std::uint64_t bytes)
    : budget_(std::move(budget)), bytes_(bytes) {}

BudgetShare& BudgetShare::operator=(BudgetShare&& other) noexcept {
    if (this != &other) {
        give_back();
        budget_ = std::move(other.budget_);
        bytes_ = other.bytes_;
    }
    return *this;
}

BudgetShare::~BudgetShare() {
    give_back();
}

void BudgetShare::give_back() {
    if (budget_) {
        budget_->give_back(bytes_);
        budget_.reset();
    }
}

std::shared_ptr<MemoryBudget> MemoryBudget::create(std::uint64_t total) {
    return std::shared_ptr<MemoryBudget>(new MemoryBudget(total));
}

std::optional<BudgetShare> MemoryBudget::take(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    if (bytes > total_ - taken_) {
        return std::nullopt;
    }
    taken_ += bytes;
    return BudgetShare(shared_from_this(), bytes);
}

void MemoryBudget::give_back(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    taken_ -= bytes;
}

}  // namespace quillmere::receiver
