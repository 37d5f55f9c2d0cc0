// The code box: the one-line field where the learner answers, where each
// character is recorded when it is revealed or answered, and whose keyboard
// focus runs and pauses the lesson.
#ifndef TONEWISE_TRAINER_CODEBOX_H_
#define TONEWISE_TRAINER_CODEBOX_H_

#include <FL/Fl_Input_.H>

// Starts opening the sound device with the settings that the code box opens
// it with, so that it opens while the windows are built; the code box's
// constructor then waits for it. Call it at most once, before the code box
// is built and after the program's last change to its environment.
void start_sound();

class Codebox : public Fl_Input_ {
 public:
  // Builds the field, unlabelled, in the current group, and does the
  // process-wide set-up: termination signals end the process with status 0,
  // rand is seeded, and the sound device is opened and then watched a few
  // times a second, so that it comes back by itself after a loss; while it
  // is lost the window's title says so. Build only one, inside its window.
  // A sound server that does not answer within 2 s is waited for up to 10 s
  // in all, with a line on standard error. If the sound cannot be opened,
  // writes "no sound\n" to standard output and the reason as one line to
  // standard error, and ends the process with status 1.
  Codebox(int x, int y, int w, int h);

  // Stops the watching of the sound, which names the box.
  ~Codebox() override;

  // Draws the box (on full damage only) and the text inside its border.
  void draw() override;

  // Takes the answer keys and swallows every other key, except Tab, Return
  // and Escape, which it declines (returns 0) so that the toolkit can act on
  // them. The keyboard never edits the text. Losing the focus empties the
  // text and pauses; getting it back resumes.
  int handle(int event) override;

  // Adds c, taken as one byte, at the end of the text, dropping the oldest
  // character first when the text is full (200 characters). Clears any
  // selection.
  void append(int c);

  // Sends c and processes window events until the learner types it,
  // revealing c and sending it again each time the silence outlasts
  // patience; waits while paused, and sends again when the focus returns or
  // when the sound comes back after a loss.
  // Returns true if c was answered without a reveal. Must not be re-entered,
  // so no event callback may call it.
  bool teach(int c);

  // True while the field lacks the keyboard focus; only the focus events
  // change it.
  bool paused;
  // The character being taught; 0 once it has been typed, or when no
  // exchange is under way.
  int expected;
  // Seconds of silence allowed after a sending before the character is
  // revealed; adapted after each first-try answer, never above 6.0.
  double patience;
};

#endif  // TONEWISE_TRAINER_CODEBOX_H_
