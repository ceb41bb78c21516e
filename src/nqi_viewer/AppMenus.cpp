#include "nqi_viewer/App.h"

#include "nqi_viewer/ViewerApp.h"
#include "packages/Resources.h"

#include <wx/accel.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/iconbndl.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <array>

#ifndef NQ_MAKER_ADDRESS
#error "The build sets NQ_MAKER_ADDRESS, the address that the About box links to."
#endif

namespace {

const wxColour linkHover(241, 144, 39, 255);
const wxColour linkNormal(0, 0, 0, 255);
const wxColour aboutBackground(189, 189, 189, 255);

/// The spacer below the About box's content, in default borders.
constexpr int bottomBorders = 3;

wxImage resourceImage(const std::string& name, wxBitmapType type)
{
    const std::string_view bytes = nqi::ResourceRegistry::instance().getResource(name);
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return wxImage(stream, type);
}

/// Opens the address in the default browser on a left click.
struct HandleLinkClick {
    wxString address;

    void operator()(wxMouseEvent&) const { wxLaunchDefaultBrowser(address); }
};

/// Colours the link while the pointer is over it.
struct HandleLinkHover {
    wxStaticText* text;
    bool entering;

    void operator()(wxMouseEvent&) const
    {
        text->SetForegroundColour(entering ? linkHover : linkNormal);
        text->Refresh(true);
    }
};

wxWindow* CreateLinkPanel(wxWindow* parent, const wxString& label, const wxString& address)
{
    auto* panel = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    sizer->Add(text);
    // A static text has no window of its own with every toolkit, and then the pointer's events go to the panel,
    // which the sizer fits around the text.
    for (wxWindow* window : {static_cast<wxWindow*>(panel), static_cast<wxWindow*>(text)}) {
        window->Bind(wxEVT_LEFT_DOWN, HandleLinkClick{address}, window->GetId());
        window->Bind(wxEVT_ENTER_WINDOW, HandleLinkHover{text, true}, window->GetId());
        window->Bind(wxEVT_LEAVE_WINDOW, HandleLinkHover{text, false}, window->GetId());
    }
    panel->SetSizer(sizer);
    return panel;
}

void SetBackgroundColourRecursively(wxWindow* window, const wxColour& colour)
{
    window->SetBackgroundColour(colour);
    for (wxWindow* child : window->GetChildren())
        SetBackgroundColourRecursively(child, colour);
}

} // namespace

wxIconBundle applicationIcons()
{
    static constexpr std::array sizes = {16, 24, 32, 48, 64, 96, 128, 192, 256};
    const wxImage logo = resourceImage("images/logo.png", wxBITMAP_TYPE_PNG);
    wxIconBundle icons;
    if (!logo.IsOk())
        return icons;
    for (const int size : sizes) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(logo.Scale(size, size, wxIMAGE_QUALITY_HIGH)));
        icons.AddIcon(icon);
    }
    return icons;
}

void App::CreateMenuBar()
{
    fileMenu = new wxMenu;
    fileMenu->Append(wxID_OPEN, _("&Open package\tCtrl-O"));
    frame->Bind(wxEVT_MENU, &App::OnOpen, this, wxID_OPEN);
    openItemId = wxID_OPEN;
    const wxMenuItem* fullScreen = fileMenu->Append(wxID_ANY, _("&Full Screen\tCtrl-Shift-F"));
    fileMenu->Append(wxID_EXIT, _("E&xit"));

    auto* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, _("&About"));

    auto* bar = new wxMenuBar;
    bar->Append(fileMenu, _("&File"));
    bar->Append(helpMenu, _("&Help"));
    frame->SetMenuBar(bar);

    // The menu's own key works only while the menu bar shows; the frame's key also works while a change of mode
    // that hides the bar is still under way, so that a request made then is not lost.
    wxAcceleratorEntry fullScreenKey(wxACCEL_CTRL | wxACCEL_SHIFT, 'F', fullScreen->GetId());
    frame->SetAcceleratorTable(wxAcceleratorTable(1, &fullScreenKey));

    frame->Bind(wxEVT_MENU, &App::OnFullScreen, this, fullScreen->GetId());
    frame->Bind(wxEVT_MENU, &App::OnQuit, this, wxID_EXIT);
    frame->Bind(wxEVT_MENU, &App::OnAbout, this, wxID_ABOUT);
}

void App::OnOpen(wxCommandEvent&)
{
    wxFileDialog dialog(frame, _("Choose package"), _(""), _(""), _("NQI package files (*.nqi;*.nqa)|*.nqi;*.nqa"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (showModal(dialog) != wxID_OK)
        return;
    packagePath = dialog.GetPath().utf8_string();
    OpenPackage();
}

void App::OnFullScreen(wxCommandEvent&)
{
    if (viewerApp)
        viewerApp->setFullscreen(true);
}

void App::OnAbout(wxCommandEvent&)
{
    wxDialog dialog(frame, wxID_ANY, _("About Zanthe"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                    "dialog");
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    const wxImage header = resourceImage("header.png", wxBITMAP_TYPE_PNG);
    sizer->Add(
        new wxStaticBitmap(&dialog, wxID_ANY, wxBitmap(header), wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"));
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, _("Zanthe from Quorvane Craftory"), wxDefaultPosition, wxDefaultSize,
                                0, "staticText"),
               0, wxALIGN_CENTER_HORIZONTAL);
    const wxString address = wxGetTranslation(NQ_MAKER_ADDRESS);
    sizer->Add(CreateLinkPanel(&dialog, address, address), 0, wxALIGN_CENTER_HORIZONTAL);
    SetBackgroundColourRecursively(&dialog, aboutBackground);
    sizer->AddSpacer(bottomBorders * wxSizerFlags::GetDefaultBorder());

    dialog.SetSizerAndFit(sizer);
    dialog.CentreOnParent(wxBOTH);
    // The box has no button, and nothing in it takes the keyboard: its own keys close it.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            dialog.EndModal(wxID_OK);
            break;
        default:
            event.Skip();
        }
    });
    showModal(dialog);
}
