// The letter bar graph: one vertical fill slider per character that can be
// taught, holding everything the trainer knows about the learner.
#ifndef TONEWISE_TRAINER_BARGRAPH_H_
#define TONEWISE_TRAINER_BARGRAPH_H_

#include <memory>

#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>

// A group of bars, one per character of the construction string and in its
// order. Each bar's value is its character's weight (recent miss rate, 0 to
// 1), its active flag says whether the character is practised and its visible
// flag whether the character's set is switched on; the graph copies none of
// this. The bottom 20 pixels are the label strip: a release there toggles the
// bar above it. Main thread only; nothing may add, remove or reorder bars.
class Bargraph : public Fl_Group {
 public:
  // Builds one inactive bar of weight 1.0 per character of letters and leaves
  // the graph as the current group: the caller sets it up and calls end().
  // The bars have no usable geometry until tesselate has run.
  Bargraph(int x, int y, int w, int h, const char* letters);

  // Frees the label buffer; the group then deletes the bars, which do not
  // read their labels on the way out.
  ~Bargraph() override;

  // A release in the label strip goes to click_letter first. Always returns
  // what Fl_Group::handle returns for the event.
  int handle(int event) override;

  // Toggles the shown bar whose span [x(), x() + w()) holds x, if any. If no
  // shown bar is active afterwards, activates the first bar, shown or not.
  // Does nothing on a graph without bars.
  void click_letter(int x);

  // Lays the shown bars out in one centred row across the graph, gap pixels
  // apart, each ending 20 pixels above the bottom edge, and keeps gap for
  // resize. Hidden bars keep their geometry. Requests no redraw.
  void tesselate(int gap);

  // Resizes as Fl_Group does, then lays the shown bars out with the kept gap.
  void resize(int x, int y, int w, int h) override;

  // The first bar whose character equals c, or nullptr.
  Fl_Slider* find(int c);

  // Calls op on every bar whose character occurs in chars, in bar order.
  void apply(void (Fl_Slider::*op)(), const char* chars);

  // Show, or hide, every bar whose character occurs in chars. Only the flag
  // changes: the caller lays the graph out again and redraws it.
  void enable(const char* chars);
  void disable(const char* chars);

  // Make the first bar of each character in chars active (bold label, blue
  // fill) or inactive, shown or hidden alike; weights stay as they are.
  // Characters without a bar are skipped. The group's own flag is untouched.
  void activate(const char* chars);
  void deactivate(const char* chars);

  // Picks a shown active bar at random with a chance proportional to its
  // weight, using rand(), and returns its character; when every such weight
  // is 0, the last one. Never returns 0: with no shown active bar it returns
  // the first bar's character, shown or not, and 'E' on a graph without bars.
  int select();

  // Records the verdict on c: folds a miss (ok false) or a hit into c's weight
  // and miss_rate, twice into the weight while miss_rate is below 0.1. A
  // character without a bar changes only miss_rate.
  void grade(int c, bool ok);

  // Activates the first shown inactive bar, if miss_rate is at most 0.3 and
  // no shown active bar weighs more than 0.4. At most one per call.
  void graduate();

  // Running average of misses over every graded answer. Written by grade
  // (and by whoever sets up a graph); read by grade and graduate.
  double miss_rate;
  // Pixels between neighbouring bars. Written by tesselate; read by resize.
  int gap;
  // The label buffer: two bytes per bar, its character and a NUL. The bars'
  // labels point here, as the toolkit does not copy them.
  const char* labels() const { return labels_.get(); }

 private:
  // Filled by the constructor and never changed or replaced after it.
  const std::unique_ptr<char[]> labels_;

  Fl_Slider* bar(int i) const;
  // The work of activate (practised) and deactivate (not).
  void set_practised(const char* chars, bool practised);
};

#endif  // TONEWISE_TRAINER_BARGRAPH_H_
