// The sound server's client library is opened on first use: every function
// the recorder needs is found in it, so a failure says what the server said.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pulse_audio.h"

namespace velk {
namespace {

TEST(SoundServer, WithoutAServerTheReasonIsTheServersOwn) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/velk-no-sound-server", 1);
  for (const auto& error : {platform::list_sound_sources().error().text(),
                            platform::default_output_monitor().error().text()}) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("library"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace velk
