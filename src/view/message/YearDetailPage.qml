import Halvane

// The messages of one year ("/year/:yearId").
RoutePlaceholder {}
