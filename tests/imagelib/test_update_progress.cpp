// The base classes' UpdateProgress: each side records its own count and reports the sum.
#include <gtest/gtest.h>

#include "read_object.h"
#include "support.h"
#include "write_object.h"

namespace {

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
