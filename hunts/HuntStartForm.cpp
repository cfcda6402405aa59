/*
 * Passes the typed name and place to the HuntSession service and keeps the sound format choice in
 * the settings store. The format is not handed over: HuntSession reads the same setting when a
 * session starts, so a change made here touches only later hunts.
 */
#include "hunts/HuntStartForm.h"

#include "app/UIManager.h"
#include "hunts/HuntSession.h"
#include "platform/core/Runtime.h"
#include "platform/core/SettingsStore.h"
#include "platform/record/ChunkEncoder.h"

namespace gh {

void HuntStartForm::Describe(SchemaBuilder<HuntStartForm>& s) {
  s.Field("nameInput", &HuntStartForm::nameInput)
      .Field("placeInput", &HuntStartForm::placeInput)
      .Field("error", &HuntStartForm::error)
      .Field("formatLabel", &HuntStartForm::formatLabel)
      .Operation("StartHunt", &HuntStartForm::StartHunt)
      .Operation("ToggleSoundFormat", &HuntStartForm::ToggleSoundFormat);
}

void HuntStartForm::ShowSoundFormat() {
  if (!formatLabel || !Runtime::Exists()) return;
  // An unset or unknown name gives no format, which is unequal to Flac and so shows as Opus,
  // matching the fallback in HuntSession::Start().
  const auto format =
      SoundFormatFromName(Runtime::Get().settings().GetString(HuntSession::SOUND_FORMAT_SETTING));
  formatLabel->SetText(format == SoundFormat::Flac ? "Sound: FLAC" : "Sound: Opus");
}

void HuntStartForm::ToggleSoundFormat() {
  if (!Runtime::Exists()) return;
  SettingsStore& settings = Runtime::Get().settings();
  const bool flac = SoundFormatFromName(settings.GetString(HuntSession::SOUND_FORMAT_SETTING)) ==
                    SoundFormat::Flac;
  settings.SetString(HuntSession::SOUND_FORMAT_SETTING,
                     SoundFormatName(flac ? SoundFormat::Opus : SoundFormat::Flac));
  // The new choice is already set in memory, so when saving fails the label still changes to it.
  if (Status st = settings.Save(); !st.ok()) {
    if (error) error->SetText("The choice could not be saved.");
  }
  ShowSoundFormat();
}

void HuntStartForm::StartHunt() {
  HuntSession* hunts = Runtime::Get().services().Find<HuntSession>().get();
  if (!hunts) {
    if (error) error->SetText("Hunts cannot be recorded here.");
    return;
  }
  const std::string name = nameInput ? nameInput->text() : std::string();
  const std::string place = placeInput ? placeInput->text() : std::string();
  // A RecordStatus that tests true holds a failure; its message has no full stop, so one is added.
  if (RecordStatus st = hunts->Start(name, place)) {
    if (error) error->SetText(st->message + ".");
    return;
  }
  if (error) error->SetText("");
  if (nameInput) (void)nameInput->SetText("");
  if (placeInput) (void)placeInput->SetText("");
  if (UIManager* ui = UIManager::instance()) ui->GoBack();
}

}  // namespace gh
