// The program that child_process_test starts: prints each argument after the first on its own
// line to standard output and "to stderr" on standard error, then exits with the first
// argument as its code; "wait" instead of a code waits a minute before exiting with 0.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        std::printf("%s\n", argv[i]);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "to stderr\n");
    if (argc < 2) {
        return 2;
    }
    if (std::string(argv[1]) == "wait") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    return std::stoi(argv[1]);
}
