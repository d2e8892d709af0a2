// The platform layer's services are declared one per header in this folder and implemented per
// platform in the folders beside it (linux/ today).
namespace velmora::platform {}
