// What a SwfReader needs of the movie whose data it reads: a way to report
// corrupt data to that movie's player, and whether more data is still coming.
// The movie implements it; a reader without an owner reports nothing.
#ifndef PLAYER_SCRIPT_SWF_DATA_OWNER_H_
#define PLAYER_SCRIPT_SWF_DATA_OWNER_H_

class SwfDataOwner {
 public:
  // The data is corrupt. The one door every reader of a movie's data goes
  // through: that movie fails alone (its load fails, its timelines stop),
  // and only level 0's own movie ends the player with
  // EI_CorruptSWFDataError.
  virtual void ReportCorruptData() = 0;
  // True while a load stream feeds the data and the load has not completed,
  // so a tag cut short is still arriving.
  virtual bool IsAwaitingData() const = 0;

 protected:
  SwfDataOwner() {}
  ~SwfDataOwner() {}
};

#endif  // PLAYER_SCRIPT_SWF_DATA_OWNER_H_
