/*
 * Shows the state of the HuntSession service in a tool's top bar by asking it anew each frame
 * instead of subscribing to it. OnCreated finds the parts, OnEnabled takes the current state as
 * the starting point, and OnEachFrame compares against that to notice a start or stop. The note
 * operations and the stop notice share one message label and one countdown. A missing service
 * counts as no running hunt, and a part missing from the template is skipped.
 */
#include "hunts/HuntBar.h"

#include "hunts/HuntSession.h"
#include "hunts/SessionText.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Button.h"

namespace gh {

void HuntBar::Describe(SchemaBuilder<HuntBar>& s) {
  s.Field("bar", &HuntBar::bar)
      .Field("mark", &HuntBar::mark)
      .Field("elapsedText", &HuntBar::elapsedText)
      .Field("notePanel", &HuntBar::notePanel)
      .Field("noteInput", &HuntBar::noteInput)
      .Field("message", &HuntBar::message)
      .Operation("OpenNote", &HuntBar::OpenNote)
      .Operation("SaveNote", &HuntBar::SaveNote)
      .Operation("CancelNote", &HuntBar::CancelNote);
}

std::string HuntBar::StopText(const RecordFailure& why) {
  switch (why.code) {
    case RecordErrorCode::DiskFull:
      return "Recording stopped: the disk is full. The hunt so far is kept.";
    case RecordErrorCode::TooLarge:
      return "Recording stopped: the hunt reached its size limit. The hunt so far is kept.";
    default:
      return "Recording stopped: the hunt could not be written. The hunt so far is kept.";
  }
}

// Parts the template lacks stay null, which is why the other methods test each reference before
// using it.
void HuntBar::OnCreated() {
  if (!bar) return;
  SceneObject* root = bar.Instantiate(object());
  if (!root) return;
  const auto part = [root](std::string_view path) { return root->FindPath(path); };
  const auto wire = [&](std::string_view path, void (HuntBar::*op)()) {
    if (SceneObject* o = part(path)) {
      if (auto* button = o->GetComponent<Button>()) button->onClick.AddListener(this, [this, op] { (this->*op)(); });
    }
  };
  mark = part("Mark");
  if (SceneObject* o = part("Mark/Elapsed")) elapsedText = o->GetComponent<TextLabel>();
  notePanel = part("Note");
  if (SceneObject* o = part("Note/Input")) noteInput = o->GetComponent<TextInput>();
  if (SceneObject* o = part("Message")) message = o->GetComponent<TextLabel>();
  wire("Mark/AddNote", &HuntBar::OpenNote);
  wire("Note/Save", &HuntBar::SaveNote);
  wire("Note/Cancel", &HuntBar::CancelNote);
}

// Taking over the present state keeps the first frame from seeing a change that happened while the
// bar was disabled, so an old stop is not announced now.
void HuntBar::OnEnabled() {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  wasRunning_ = hunts && hunts->running();
  // No elapsed second is -1, so the next running frame writes the label whatever the time is.
  shownSecond_ = -1;
  if (mark) mark->SetActive(wasRunning_);
  if (notePanel) notePanel->SetActive(false);
  if (message) message->object()->SetActive(false);
}

// A message that arrives while another is shown replaces it and starts the full MESSAGE_SECONDS
// again.
void HuntBar::ShowMessage(std::string text) {
  if (!message) return;
  message->SetText(std::move(text));
  message->object()->SetActive(true);
  messageLeft_ = MESSAGE_SECONDS;
}

void HuntBar::OnEachFrame() {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  const bool running = hunts && hunts->running();
  // Runs once per start or stop. The stop text appears only if the session recorded a failure in
  // lastStop.
  if (running != wasRunning_) {
    wasRunning_ = running;
    shownSecond_ = -1;
    if (mark) mark->SetActive(running);
    if (!running && notePanel) notePanel->SetActive(false);
    if (!running && hunts && hunts->lastStop()) ShowMessage(StopText(*hunts->lastStop()));
  }
  if (running && elapsedText) {
    // The fraction is cut off: 61.2 and 61.9 both give 61, so the label is set once and then left
    // alone until 62.
    const int64_t second = static_cast<int64_t>(hunts->elapsed());
    if (second != shownSecond_) {
      shownSecond_ = second;
      elapsedText->SetText("REC " + SessionText::Clock(static_cast<double>(second)));
    }
  }
  if (messageLeft_ > 0.0f) {
    messageLeft_ -= DeltaTime();
    if (messageLeft_ <= 0.0f && message) message->object()->SetActive(false);
  }
}

void HuntBar::OpenNote() {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  if (!hunts || !hunts->running() || !notePanel) return;
  notePanel->SetActive(true);
  if (noteInput) noteInput->SetFocused(true);
}

void HuntBar::SaveNote() {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  if (!hunts || !noteInput) return;
  // A status that holds a value is a failure. Invalid returns early, so the panel and the typed
  // text stay for the user to correct.
  if (RecordStatus st = hunts->AddNote(noteInput->text())) {
    if (st->code == RecordErrorCode::Invalid) {
      ShowMessage("Write something first.");
      return;
    }
    ShowMessage(st->code == RecordErrorCode::Conflict ? "No hunt is running." : StopText(*st));
  } else {
    ShowMessage("Note added.");
  }
  noteInput->SetText("");
  if (notePanel) notePanel->SetActive(false);
}

void HuntBar::CancelNote() {
  if (noteInput) noteInput->SetText("");
  if (notePanel) notePanel->SetActive(false);
}

}  // namespace gh
