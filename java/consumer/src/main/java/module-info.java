module org.vostrel.ble.consumer {
    requires org.vostrel.ble;
}
