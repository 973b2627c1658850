#include "capture_dlg.h"

CCaptureWindowDlg::CCaptureWindowDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Capture Window") {}
