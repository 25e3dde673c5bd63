// The settings rows of a serial network's page: the port name and a select of the line settings, one group
// per field (speed, parity, data bits, stop bits), each entry posting its letter, "_" and the field text.
#include <string>

#include "kernel/escaping.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/core/line_host.h"
#include "net/host/com_network.h"

namespace {

void BeginGroup(THTMLBuffer& p, uint32_t label_id) {
  p.Write("<optgroup label=\"");
  p.Write(Escape(GetText(label_id), kEscapeHtmlAttribute));
  p.Write("\">");
}

void EndGroup(THTMLBuffer& p) {
  p.Write("</optgroup>");
}

}  // namespace

void TNodNetCom::WriteConfigPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || p->PageCode != kPageDefault) return;
  p->WriteSubtitleRowById(kTextNetComFormatSection);
  const bool carried = LineHostHooks.CarriesLine(*this);
  if (carried) LineHostHooks.WriteLineRows(*this, *p);
  // The port is named from the port table: the row offers the name, never a device path.
  if (!carried && !IsSystemOwned() && p->WritePermission)
    p->WriteLabelControlInputRow(kTextNetComPortRow, p->PageCode, kNetComPortField, PortNameText(settings_),
                                 true, 10);
  if (TNod* format = ChildById(kNetComPortSettings)) WriteFormatSelect(format);
}

void TNodNetCom::WriteFormatSelect(TNod* format) {
  THTMLBuffer& p = *CurrentPageBuffer;
  p.BeginLabelRow(FormatText());
  p.BeginSelect(1, 0, format->GetPath(), true, "", !p.WritePermission);
  BeginGroup(p, kTextNetComSpeedGroup);
  // A module's port offers the speeds the module takes.
  const uint32_t speeds = LineHostHooks.CarriesLine(*this) ? ModulePortSpeedsMask() : AllSpeedsMask();
  for (int i = 0; i < kSpeedCount; ++i)
    if (speeds & (1u << i)) p.AddOption("V_" + BaudText(i), BaudText(i), i == settings_.SpeedIndex, "");
  EndGroup(p);
  BeginGroup(p, kTextNetComParityGroup);
  for (int i = kParityNone; i <= kParitySpace; ++i)
    p.AddOption("P_" + ParityText(i, false), ParityText(i, true), i == settings_.Parity, "");
  EndGroup(p);
  BeginGroup(p, kTextNetComDataGroup);
  for (bool eight : {false, true})
    p.AddOption("D_" + DataBitsText(eight, false), DataBitsText(eight, false), eight == settings_.EightBits,
                "");
  EndGroup(p);
  BeginGroup(p, kTextNetComStopGroup);
  for (bool two : {false, true})
    p.AddOption("S_" + StopBitsText(two, false), StopBitsText(two, false), two == settings_.TwoStopBits, "");
  EndGroup(p);
  p.EndSelect();
  p.EndLabelRow();
}
