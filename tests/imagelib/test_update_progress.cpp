// The base classes: the order of their virtual operations, and UpdateProgress, where each side
// records its own count and reports the sum.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "read_object.h"
#include "support.h"
#include "write_object.h"

namespace {

// The slot a virtual operation has in its class's table of virtual functions. A member
// pointer to a virtual function holds 1 + the slot's byte offset (the C++ ABI of x86-64 Linux).
template <class Member> ptrdiff_t slotOf(Member member) {
    struct Representation {
        ptrdiff_t ptr;
        ptrdiff_t adj;
    } representation{};
    static_assert(sizeof(Member) == sizeof(Representation));
    std::memcpy(&representation, &member, sizeof representation);
    return (representation.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

TEST(VirtualOperations, KeepTheirSlotsAheadOfTheDestructor) {
    struct Case {
        const char* name;
        ptrdiff_t slot;
        ptrdiff_t expected;
    } cases[] = {
        {"CReadObject::UpdateProgress", slotOf(&CReadObject::UpdateProgress), 0},
        {"CReadObject::ReadHeader", slotOf(&CReadObject::ReadHeader), 1},
        {"CReadObject::ReadRows", slotOf(&CReadObject::ReadRows), 2},
        {"CReadObject::Finish", slotOf(&CReadObject::Finish), 3},
        {"CWriteObject::UpdateProgress", slotOf(&CWriteObject::UpdateProgress), 0},
        {"CWriteObject::WriteHeader", slotOf(&CWriteObject::WriteHeader), 1},
        {"CWriteObject::WriteRows", slotOf(&CWriteObject::WriteRows), 2},
        {"CWriteObject::Finish", slotOf(&CWriteObject::Finish), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.slot, c.expected) << c.name;
    }
}

TEST(UpdateProgress, ReportsBothSidesRowsTogether) {
    imagetest::ProgressRecorder recorder;
    ImageInfo info;
    info.progressWindow = recorder.window();
    info.writeProgress = 2;
    info.readProgress = 0;

    CReadObject reader(info);
    reader.rowsDone = 5;
    reader.UpdateProgress(info);
    EXPECT_EQ(info.readProgress, 5);

    CWriteObject writer(info);
    writer.rowsDone = 4;
    writer.UpdateProgress(info);
    EXPECT_EQ(info.writeProgress, 4);

    EXPECT_EQ(imagetest::describe(recorder.messages()),
              (std::vector<std::string>{"SETPOS 7", "SETPOS 9"}));

    info.progressWindow = nullptr;
    reader.UpdateProgress(info);
    writer.UpdateProgress(info);
    EXPECT_EQ(recorder.messages().size(), 2u);
}

} // namespace
