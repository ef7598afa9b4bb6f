#pragma once

namespace quillmere::receiver {

// Makes the calling thread give way to the process's other threads when the CPU is short. The
// serving lane calls it, so that however many pictures the audience fetches at once, the
// thread that takes the presenter's uploads (and the event hub that tells of them) is served
// first. Where the system refuses, the thread keeps its priority and nothing else changes.
// One implementation per system.
void give_way_to_uploads();

}  // namespace quillmere::receiver
