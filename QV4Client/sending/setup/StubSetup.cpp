// Placeholder until the message setup code lands.
