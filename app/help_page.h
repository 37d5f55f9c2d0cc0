// The help page: one HTML document in plain ASCII, shown by the help window.
#ifndef TONEWISE_APP_HELP_PAGE_H_
#define TONEWISE_APP_HELP_PAGE_H_

extern const char help_page[];

#endif  // TONEWISE_APP_HELP_PAGE_H_
