#include "hunts/HuntStartForm.h"

#include "app/UIManager.h"
#include "hunts/HuntSession.h"

namespace gh {

void HuntStartForm::Describe(SchemaBuilder<HuntStartForm>& s) {
  s.Field("nameInput", &HuntStartForm::nameInput)
      .Field("placeInput", &HuntStartForm::placeInput)
      .Field("error", &HuntStartForm::error)
      .Operation("StartHunt", &HuntStartForm::StartHunt);
}

void HuntStartForm::StartHunt() {
  HuntSession* hunts = HuntSession::Get();
  if (!hunts) {
    if (error) error->SetText("Hunts cannot be recorded here.");
    return;
  }
  const std::string name = nameInput ? nameInput->text() : std::string();
  const std::string place = placeInput ? placeInput->text() : std::string();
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
