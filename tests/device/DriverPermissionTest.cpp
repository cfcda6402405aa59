// The driver's permission command answers the dialog shown now, as the user would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "main/Driver.h"
#include "main/DriverDeviceCommands.h"
#include "platform/core/Log.h"
#include "platform/core/Runtime.h"
#include "platform/device/Permission.h"
#include "platform/device/PermissionService.h"

namespace gh {
namespace {

// Sends the driver JSON commands and compares its replies, taking one dialog from "none shown"
// through two refused commands to a grant.
TEST(DriverPermissionTest, AnswersThePendingDialogAndRefusesWhenThereIsNone) {
  Log::SetEcho(false);
  RuntimeOptions options;
  options.fixedStep = 0.01;
  Runtime runtime(options);
  // Runtime::Get() reaches the runtime constructed just above. The test keeps a reference to the
  // service to open the dialog and to read the result.
  PermissionService& permissions =
      Runtime::Get().services().Add(std::make_shared<PermissionService>());
  Driver driver(runtime);
  AddDriverDeviceCommands(driver);
  std::string told;
  PermissionCallbacks callbacks;
  callbacks.granted = [&](const std::string& p) { told = "granted " + p; };

  // Without an open dialog the command fails with a reply of its own and does not answer in
  // advance.
  EXPECT_EQ(driver.Handle(R"({"cmd":"permission","answer":"grant"})"),
            R"({"ok":false,"error":"no permission dialog is shown"})");
  permissions.RequestUserPermission(std::string(Permission::RECORD_AUDIO), callbacks);
  // A refused answer must leave the dialog open, since the grant below still has to find it.
  EXPECT_NE(driver.Handle(R"({"cmd":"permission","answer":"deny-always"})").find("\"ok\":false"),
            std::string::npos)
      << "not offered before a denial";
  // The reply is itself JSON, so the quotes inside its message arrive with a backslash, and the
  // text searched for includes them.
  EXPECT_NE(driver.Handle(R"({"cmd":"permission"})").find("needs \\\"answer\\\""),
            std::string::npos);
  EXPECT_EQ(driver.Handle(R"({"cmd":"permission","answer":"grant"})"),
            R"({"ok":true,"permission":"android.permission.RECORD_AUDIO","answer":"grant"})");
  // The test runs no frame itself: the callback has been called by the time Handle returns.
  EXPECT_EQ(told, "granted android.permission.RECORD_AUDIO") << "told within the command's frame";
  EXPECT_TRUE(permissions.HasUserAuthorized(Permission::RECORD_AUDIO));
}

}  // namespace
}  // namespace gh
