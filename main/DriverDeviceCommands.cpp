/*
 * Registers a command that parses an answer word, passes it to the PermissionService for the
 * dialog shown at that moment, and runs a frame before answering.
 */
#include "main/DriverDeviceCommands.h"

#include <string>

#include "main/Driver.h"
#include "platform/core/Runtime.h"
#include "platform/device/PermissionService.h"

namespace gh {

void AddDriverDeviceCommands(Driver& driver) {
  driver.AddCommand("permission", [&driver](const Json& command) -> Result<Json> {
    const Json* word = command.Find("answer");
    if (!word || !word->isString()) {
      return Error{"permission needs \"answer\": grant, deny or deny-always"};
    }
    auto answer = ParsePermissionAnswer(word->asString());
    if (!answer.ok()) return answer.error();
    PermissionService& permissions = Runtime::Get().services().Get<PermissionService>();
    if (!permissions.prompt()) return Error{"no permission dialog is shown"};
    // Copied before Answer(), since the prompt it is read from need not outlast being answered;
    // the copy goes into the reply after the frame has run.
    const std::string permission = permissions.prompt()->permission;
    if (Status answered = permissions.Answer(*answer); !answered.ok()) return answered.error();
    driver.RunFrames(1);
    Json out = Json::MakeObject();
    out.Set("permission", Json(permission));
    out.Set("answer", Json(word->asString()));
    return out;
  });
}

}  // namespace gh
