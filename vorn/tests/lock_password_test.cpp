// The terminal lock's password: the whole typed answer is read (a longer one than the room is
// refused, never cut short), and the buffer holding it is erased when it goes. Each case runs in
// a child without a controlling terminal, so the answer comes from the shell's input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

#include "sh.h"
#include "vn.func.h"

using namespace vorn;

namespace {

enum child_result { READ_WHOLE = 0, WRONG_ANSWER = 1, NOT_WIPED = 2, NO_PIPE = 3 };

// Types answer (and a newline) on the shell's input, reads it as the lock does, and checks what
// came back and what the buffer's memory holds after it is gone.
int read_and_wipe(const std::string &answer, bool expect_too_long) {
    setsid();
    int fds[2];
    if (pipe(fds) != 0) return NO_PIPE;
    std::string typed = answer + "\n";
    if (write(fds[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return NO_PIPE;
    close(fds[1]);
    shell_input = fds[0];
    shell_output = open("/dev/null", O_WRONLY);
    alignas(password_buffer) unsigned char storage[sizeof(password_buffer)];
    auto *buffer = new (storage) password_buffer;
    read_password("Password:", *buffer);
    std::string kept(buffer->text, buffer->length);
    bool right = expect_too_long ? buffer->too_long && kept == answer.substr(0, PASSWORD_ROOM)
                                 : !buffer->too_long && kept == answer;
    buffer->~password_buffer();
    if (!right) return WRONG_ANSWER;
    for (std::size_t i = 0; i < sizeof buffer->text; ++i)
        if (storage[offsetof(password_buffer, text) + i] != 0) return NOT_WIPED;
    return READ_WHOLE;
}

TEST(lock_password, AnAnswerOfTheFullRoomIsReadWholeAndWipedAfterUse) {
    EXPECT_EXIT(std::exit(read_and_wipe(std::string(PASSWORD_ROOM, 'p'), false)), ::testing::ExitedWithCode(READ_WHOLE), "");
}

TEST(lock_password, ALongerAnswerIsRefusedAsTooLongAndWiped) {
    EXPECT_EXIT(std::exit(read_and_wipe(std::string(PASSWORD_ROOM + 40, 'q'), true)), ::testing::ExitedWithCode(READ_WHOLE), "");
}

}  // namespace
