// A moment of local time broken into its fields, as the clock of the program hands it out.
#ifndef DUVO_SHARED_LOCAL_TIME_H_
#define DUVO_SHARED_LOCAL_TIME_H_

namespace duvo {

struct LocalDateTime {
  int year = 0;  // Gregorian, four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The real local time of this machine.
LocalDateTime RealLocalNow();

}  // namespace duvo

#endif  // DUVO_SHARED_LOCAL_TIME_H_
