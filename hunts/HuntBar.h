// HuntBar: the recording mark in a tool's top bar while a hunt runs.
//
// Each tool scene holds one, on a root object of its own; when it is created it copies the
// `bar` template under its object and finds its parts there by name: "Mark" (with "Elapsed" and
// the "AddNote" button), "Note" (with the "Input" field and the "Save" and "Cancel" buttons) and
// "Message", whose buttons it wires to its operations.
// While the runtime's HuntSession runs a session, `mark` is shown and `elapsedText` reads "REC" and the
// elapsed time ("REC 12:04"), updated when the whole second changes; otherwise `mark` and
// `notePanel` are hidden. OpenNote() shows `notePanel` with `noteInput` focused; SaveNote() adds
// its text as a note and hides the panel (an empty note shows its reason in `message` and keeps
// the panel); CancelNote() hides it and empties the input. When a session stops by itself (a
// full disk, the size cap) `message` shows why for MESSAGE_SECONDS. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/core/SceneTemplate.h"
#include "platform/core/Schema.h"
#include "platform/ui/TextInput.h"
#include "platform/record/RecordFailure.h"
#include "platform/ui/TextLabel.h"

namespace gh {

class HuntBar : public Behaviour {
 public:
  static constexpr float MESSAGE_SECONDS = 6.0f;

  SceneTemplate bar;
  Ref<SceneObject> mark;
  Ref<TextLabel> elapsedText;
  Ref<SceneObject> notePanel;
  Ref<TextInput> noteInput;
  Ref<TextLabel> message;

  void OpenNote();
  void SaveNote();
  void CancelNote();

  static void Describe(SchemaBuilder<HuntBar>& s);

  // The text people see when a session stopped by itself.
  static std::string StopText(const RecordFailure& why);

 protected:
  void OnCreated() override;
  void OnEnabled() override;
  void OnEachFrame() override;

 private:
  void ShowMessage(std::string text);
  bool wasRunning_ = false;
  int64_t shownSecond_ = -1;
  float messageLeft_ = 0.0f;
};

}  // namespace gh
