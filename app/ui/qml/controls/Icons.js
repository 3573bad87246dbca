.pragma library

// Code points of the Material Icons font for the icon names the views use.
var codepoints = {
    "alternate_email": "\ue0e6",
    "arrow_back": "\ue5c4",
    "calendar_today": "\ue935",
    "check": "\ue5ca",
    "check_circle": "\ue86c",
    "close": "\ue5cd",
    "data_usage": "\ue1af",
    "description": "\ue873",
    "download": "\uf090",
    "error": "\ue000",
    "expand_more": "\ue5cf",
    "history": "\ue889",
    "info": "\ue88e",
    "lock": "\ue897",
    "logout": "\ue9ba",
    "mark_email_read": "\uf18c",
    "open_in_new": "\ue89e",
    "password": "\uf042",
    "person": "\ue7fd",
    "privacy_tip": "\uf0dc",
    "public": "\ue80b",
    "radio_button_unchecked": "\ue836",
    "refresh": "\ue5d5",
    "shield": "\ue9e0",
    "timeline": "\ue922",
    "unfold_more": "\ue5d7",
    "visibility": "\ue8f4",
    "visibility_off": "\ue8f5",
    "vpn_key": "\ue0da"
}
